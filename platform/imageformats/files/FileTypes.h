// A picture file's type: from its first bytes when they carry a signature,
// by its extension only for types without one, and the types we know but
// cannot read (camera raw files). Both programs open pictures this way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TPicture;

inline constexpr const char* kStandardStream = "-";

// A picture to read: a file, or standard input ("-").
struct TInput {
    std::string Path; // as given or found; "-" for standard input
    std::string Folder; // the sub-folder it was found in, relative to the folder given ("" when named)
    std::string Reader; // the extension whose reader reads it ("" when none does)
    std::string Unreadable; // why a picture of this type cannot be read; "" when it can be tried
};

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

// The file's first bytes, enough for ReaderForFile; none when it cannot be
// read (a FIFO, a device or a folder among them, refused without waiting):
// loading it reports why.
std::vector<uint8_t> ReadHead(const std::string& fileName);

// A file named by the person, its reader chosen.
TInput NamedInput(const std::string& fileName);

// Raises for an input known to be unreadable.
void CheckReadable(const TInput& input);

// Reads an input through its reader; standard input from the bytes read.
void LoadInput(const TInput& input, const std::vector<uint8_t>& standardInput, TPicture& picture);
