// PNG files written through libdeflate: the rows filtered as libpng does by
// default (each row by the filter whose bytes sum smallest as signed
// values), the image data one zlib stream (at level 6 unless told) deflated by
// libdeflate in bands of rows, so the writer holds a few MiB beside the
// picture whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class TBitmap;

namespace imageformats
{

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
// data and IEND, handed to `put` in file order. level: libdeflate's, 1
// (fastest) to 12; 6 gives zlib's default size.
void WritePng(const PngHeader& header, std::span<const uint8_t> chunks, const PngRowSource& rows,
    const PngByteSink& put, int level = 6);

// A 24-bit bitmap as an 8-bit RGB PNG, or a 32-bit one as RGBA with its
// fourth byte as straight alpha.
void WriteBitmapPng(
    const TBitmap& bitmap, std::span<const uint8_t> chunks, const PngByteSink& put, int level = 6);

} // namespace imageformats
