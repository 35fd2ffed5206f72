// A TIFF file in memory for libtiff, and the tags we write, which seeks back to write its
// directory, with libtiff's messages kept per file.
#pragma once

#include "cli/Encoders.h"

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

// The tags of an RGB (samples 3) or RGBA (4, straight alpha) picture as we
// write it: upright, LZW with prediction, with the resolution when known.
bool SetRgbTags(
    TIFF* tif, int width, int height, int samples, int bits, const std::optional<TResolution>& resolution);
