// The image data of a PNG through libdeflate: the chunks walked with their
// CRCs checked, the IDAT payloads inflated in one call (Adler-32 checked)
// and the rows unfiltered in place. It reads only the plain layouts
// (not interlaced, 8 or 16 bits a sample, no tRNS); for everything else,
// and for a file with any fault, it declines and the caller reads the file
// with libpng, so odd and damaged files keep libpng's handling and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace imageformats
{

struct PngLayout {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int BitDepth = 0; // 8 or 16
    int ColorType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    size_t RowBytes = 0; // one unfiltered row, without its filter byte
    std::span<const uint8_t> Palette; // the PLTE entries, red, green, blue
};

class PngInflate
{
public:
    // The layout of a file this path reads; nullopt leaves it to libpng.
    static std::optional<PngInflate> Open(std::span<const uint8_t> file);

    const PngLayout& Layout() const { return layout_; }
    // The bytes Rows needs for rows `stride` bytes apart.
    size_t BufferSize(size_t stride) const;
    // Inflates into `buffer` (BufferSize(stride) bytes) and hands each
    // unfiltered row to `put`, which writes row y at buffer + y * stride:
    // the filtered rows lie at the end of the buffer, so a row written never
    // reaches the filtered rows still to come. False for damaged data.
    bool Rows(uint8_t* buffer, size_t stride, const std::function<void(uint32_t y, const uint8_t* row)>& put);

private:
    PngLayout layout_;
    std::span<const uint8_t> data_; // the zlib stream: the one IDAT, or joined_
    std::vector<uint8_t> joined_;
};

} // namespace imageformats
