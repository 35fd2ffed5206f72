// Conversion of one row between a pixel format and 3-byte blue, green, red.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pixelrows
{

void ToBGR(
    TPixelFormat format, const std::vector<TRGBQuad>& table, const uint8_t* row, int width, uint8_t* out);

// Maps colours to the nearest entry of a colour table, with a 15-bit cache.
class NearestIndex
{
public:
    explicit NearestIndex(const std::vector<TRGBQuad>& table)
        : table_(table)
    {
        cache_.fill(-1);
    }
    uint8_t operator()(uint8_t b, uint8_t g, uint8_t r);

private:
    const std::vector<TRGBQuad>& table_;
    std::array<int16_t, 32768> cache_;
};

void FromBGR(TPixelFormat format, NearestIndex* nearest, const uint8_t* in, int width, uint8_t* row);

// Red, green, blue pixels (3 bytes each) as blue, green, red: a decoder's
// row into a 24-bit bitmap's row. in and out must not overlap.
void SwapRGB(const uint8_t* in, size_t pixels, uint8_t* out);
// The same for pixels of 3 or 4 bytes (the fourth, alpha, kept in place):
// a 24- or 32-bit bitmap's row into red, green, blue (and alpha) for a writer.
void SwapRedBlue(const uint8_t* in, size_t pixels, int channels, uint8_t* out);

} // namespace pixelrows
