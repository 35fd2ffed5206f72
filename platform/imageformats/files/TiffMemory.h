// TIFF files for libtiff, which seeks back to write its directory: one in
// memory and one in an open file, with libtiff's messages kept per file;
// and the tags we write.
#pragma once

#include "platform/imageformats/files/Encoders.h"

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TTiffMemory {
    std::vector<uint8_t> Data; // what is written
    std::span<const uint8_t> Source; // what is read, the caller's bytes, not copied
    toff_t Position = 0;
    std::string Message; // libtiff's first error
};

// mode: libtiff's ("r" reads Source, "wm" writes Data and reads it back). Raises with libtiff's
// message when it cannot be opened.
TIFF* OpenTiffMemory(TTiffMemory& memory, const char* mode);

// An open file that libtiff reads and writes at its own offsets; the file
// stays open when libtiff closes it.
struct TTiffFile {
    int Fd = -1;
    bool Discard = false; // writes from now on are dropped
    toff_t Position = 0;
    std::string Message; // libtiff's first error, or the system's

    // Writes bytes at the file's end; raises EWriteError when it cannot.
    void Put(std::span<const uint8_t> bytes);
};

// Writes all bytes at offset; the system's reason when it cannot.
const char* WriteAt(int fd, const uint8_t* data, size_t size, int64_t offset);
// The same, raising EWriteError ("TIFF encoder: reason") when it cannot.
void PutAt(int fd, std::span<const uint8_t> bytes, int64_t offset);
// The size of the open file, -1 when it cannot be learned.
int64_t FileSize(int fd);

// mode: libtiff's ("a" adds a picture to the TIFF in the file).
TIFF* OpenTiffFile(TTiffFile& file, const char* mode);

// The tags of an RGB (samples 3) or RGBA (4, straight alpha) picture as we
// write it: upright, LZW with prediction, with the resolution when known.
bool SetRgbTags(
    TIFF* tif, int width, int height, int samples, int bits, const std::optional<TResolution>& resolution);
