// What the stamp command reads: files named on the command line, the
// pictures in folders (and their sub-folders), and standard input ("-").
// A picture's type comes from its first bytes when they carry a signature;
// only types without one are known by their extension.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class TPicture;

inline constexpr const char* kStandardStream = "-";

struct TInput {
    std::string Path; // as given or found; "-" for standard input
    std::string Folder; // the sub-folder it was found in, relative to the folder given ("" when named)
    std::string Reader; // the extension whose reader reads it ("" when none does)
    std::string Unreadable; // why a picture of this type cannot be read; "" when it can be tried
};

// Files of a folder that are not pictures, counted by kind: ".txt", "hidden",
// "sub-folder"... (a kind named in the run's summary).
using TSkippedFiles = std::map<std::string, int>;

// Why a file that looks like a picture of a type we do not read cannot be:
// camera raw files, known by their extension; "" for any other file.
std::string UnreadableReason(const std::string& fileName);

// The extension of the reader for a file starting with `head` (a few
// kilobytes are enough): the signature's type, or by the name's extension
// when the bytes carry no signature we know. A name whose extension already
// belongs to the signature's type keeps it ("x.dib" stays "dib").
std::string ReaderForFile(std::span<const uint8_t> head, const std::string& fileName);
// The type the signature alone gives, or "".
std::string ReaderBySignature(std::span<const uint8_t> head);

// The inputs in command-line order, each folder's pictures sorted by name,
// with the files that look like pictures we cannot read among them (their
// reason in Unreadable). A folder's other files, those starting with a dot,
// anything under `skipFolder` (the output folder) and, without `recursive`,
// sub-folders are passed over and counted in `skipped`. Standard input is
// read whole here, into `standardInput`. Raises for a folder that cannot be
// listed and for standard input given twice.
std::vector<TInput> ExpandInputs(const std::vector<std::string>& args, bool recursive,
    const std::string& skipFolder, std::vector<uint8_t>& standardInput, TSkippedFiles& skipped);

// A file named on the command line, its reader chosen.
TInput NamedInput(const std::string& fileName);

// Raises for an input known to be unreadable.
void CheckReadable(const TInput& input);

// Reads an input through its reader; standard input from the bytes read.
void LoadInput(const TInput& input, const std::vector<uint8_t>& standardInput, TPicture& picture);
