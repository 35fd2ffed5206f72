// PNG files written through libdeflate: the rows filtered as libpng does by
// default (each row by the filter whose bytes sum smallest as signed
// values), the image data one zlib stream at level 6. A picture whose
// filtered rows fit `wholeLimit` is deflated in one call through libdeflate;
// a larger one streams through zlib, row by row, so a file written as it is
// encoded never needs a second copy of the picture in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace imageformats
{

inline constexpr size_t kPngWholeLimit = size_t { 32 } << 20;

struct PngHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int BitDepth = 8; // 8 or 16
    int ColorType = 2; // 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA
};

// Fills row y as PNG stores it: samples in channel order, 16-bit ones high byte first.
using PngRowSource = std::function<void(uint32_t y, uint8_t* row)>;
using PngByteSink = std::function<void(std::span<const uint8_t> bytes)>;

// Appends one chunk (length, type, data, CRC) to `out`.
void AppendPngChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data);
// A pHYs chunk of these pixels per metre.
std::vector<uint8_t> PngResolutionChunk(uint32_t perMetreX, uint32_t perMetreY);

// The signature, IHDR, `chunks` (whole chunks, in file order), the image
// data and IEND, handed to `put` in file order.
void WritePng(const PngHeader& header, std::span<const uint8_t> chunks, const PngRowSource& rows,
    const PngByteSink& put, size_t wholeLimit = kPngWholeLimit);

} // namespace imageformats
