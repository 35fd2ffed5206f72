// What the stamp command reads: files named on the command line, the
// pictures in folders (and their sub-folders), and standard input ("-").
// A picture's type comes from its first bytes when they carry a signature;
// only types without one are known by their extension.
#pragma once

#include "platform/imageformats/files/FileTypes.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Files of a folder that are not pictures, counted by kind: ".txt", "hidden",
// "sub-folder"... (a kind named in the run's summary).
using TSkippedFiles = std::map<std::string, int>;

// The inputs in command-line order, each folder's pictures sorted by name,
// with the files that look like pictures we cannot read among them (their
// reason in Unreadable). A folder's other files, those starting with a dot,
// anything under `skipFolder` (the output folder) and, without `recursive`,
// sub-folders are passed over and counted in `skipped`. Standard input is
// read whole here, into `standardInput`. Raises for a folder that cannot be
// listed and for standard input given twice.
std::vector<TInput> ExpandInputs(const std::vector<std::string>& args, bool recursive,
    const std::string& skipFolder, std::vector<uint8_t>& standardInput, TSkippedFiles& skipped);
