/*
 * Gets the pixels of a plain PNG out of its chunks without libpng. Open walks the chunks, settles
 * the layout and gathers the compressed image data; Rows then inflates that data into the tail of
 * the caller's buffer, undoes each row's filter and hands the row on. The buffer must be sized by
 * BufferSize with the same stride that Rows gets. The palette, and the data of a single IDAT, are
 * views into the file's bytes, which must outlive the object.
 */
#include "platform/imageformats/common/PngInflate.h"

#include "platform/graphics/Bitmap.h"
#include "platform/imageformats/common/PngFormat.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace imageformats
{

namespace
{

uint32_t be32(const uint8_t* p)
{
    return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
}

bool isType(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// Channels of each colour type; 0 for none.
int channels(int colorType)
{
    switch (colorType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

struct Deflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Deflater() { libdeflate_free_decompressor(d); }
};

// One row: `in` the filtered bytes after the filter type, `prior` the row
// above unfiltered (zeros for the first), `bpp` bytes a whole pixel.
bool unfilter(int type, const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n, size_t bpp)
{
    switch (type) {
    case 0:
        std::memcpy(out, in, n);
        return true;
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so its bytes stand as they
        // are. A row holds at least one pixel, as Open declines zero widths.
        std::memcpy(out, in, bpp);
        for (size_t i = bpp; i < n; ++i)
            out[i] = static_cast<uint8_t>(in[i] + out[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(in[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bpp; ++i)
            out[i] = static_cast<uint8_t>(in[i] + (prior[i] >> 1));
        // The sum is taken as int, so 200 and 100 average to 150 instead of wrapping at 256.
        for (size_t i = bpp; i < n; ++i)
            out[i] = static_cast<uint8_t>(in[i] + ((out[i - bpp] + prior[i]) >> 1));
        return true;
    case 4:
        // With left and above-left both zero, the predictor comes out as the byte above.
        for (size_t i = 0; i < bpp; ++i)
            out[i] = static_cast<uint8_t>(in[i] + prior[i]);
        for (size_t i = bpp; i < n; ++i)
            out[i] = static_cast<uint8_t>(in[i] + PngPaeth(out[i - bpp], prior[i], prior[i - bpp]));
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<PngInflate> PngInflate::Open(std::span<const uint8_t> file)
{
    if (!StartsAsPng(file))
        return std::nullopt;
    PngInflate png;
    PngLayout& l = png.layout_;
    std::vector<std::span<const uint8_t>> parts;
    bool header = false, inData = false;
    size_t pos = 8;
    while (true) {
        // Length, type and CRC take 12 bytes. pos never passes the file's end, so the subtraction
        // cannot wrap.
        if (file.size() - pos < 12)
            return std::nullopt; // cut short before the image data ended
        const uint32_t length = be32(file.data() + pos);
        const uint8_t* type = file.data() + pos + 4;
        if (length > 0x7fffffffu || file.size() - pos - 12 < length)
            return std::nullopt;
        const std::span<const uint8_t> body(type + 4, length);
        const bool idat = isType(type, "IDAT");
        // The only way out with a result: a file that ends right after its last IDAT is declined
        // above.
        if (inData && !idat)
            break; // the image data ends here: libpng reads no further either
        // A capital first letter marks a critical chunk: 'I' (0x49) has bit 0x20 clear, 't' (0x74)
        // has it set. The CRC covers type and body, hence length + 4.
        const bool critical = (type[0] & 0x20) == 0;
        if (critical && libdeflate_crc32(0, type, length + 4) != be32(type + 4 + length))
            return std::nullopt;
        pos += 12 + size_t { length };
        if (!header) {
            const auto ihdr = ReadPngHeader(file);
            if (!ihdr)
                return std::nullopt;
            l.Width = ihdr->Width;
            l.Height = ihdr->Height;
            l.BitDepth = ihdr->BitDepth;
            l.ColorType = ihdr->ColorType;
            const bool plain = ihdr->Compression == 0 && ihdr->Filter == 0
                && ihdr->Interlace == 0; // deflate, filters, no interlace
            const bool depth = l.BitDepth == 16 ? l.ColorType != 3 : l.BitDepth == 8;
            if (!plain || !depth || channels(l.ColorType) == 0 || l.Width == 0 || l.Height == 0
                || l.Width > static_cast<uint32_t>(kMaxBitmapSide)
                || l.Height > static_cast<uint32_t>(kMaxBitmapSide))
                return std::nullopt;
            // Whole bytes, as depths under 8 are declined: 100 pixels of 16-bit RGB give 100 * (3
            // * 16 / 8) = 600.
            l.RowBytes = size_t { l.Width } * static_cast<size_t>(channels(l.ColorType) * l.BitDepth / 8);
            header = true;
        } else if (idat) {
            if (l.ColorType == 3 && l.Palette.empty())
                return std::nullopt;
            inData = true;
            parts.push_back(body);
        } else if (isType(type, "PLTE")) {
            // An empty palette means none seen yet, so a zero length is declined along with a
            // second PLTE.
            if (!l.Palette.empty() || length == 0 || length % 3 != 0 || length > 768)
                return std::nullopt;
            l.Palette = body;
        } else if (isType(type, "tRNS") || isType(type, "IEND") || critical) {
            return std::nullopt; // transparency keys, and anything unexpected, go to libpng
        }
    }
    if (parts.size() == 1) {
        png.data_ = parts.front();
    } else {
        size_t total = 0;
        for (const auto& p : parts)
            total += p.size();
        png.joined_.reserve(total);
        for (const auto& p : parts)
            png.joined_.insert(png.joined_.end(), p.begin(), p.end());
        png.data_ = png.joined_;
    }
    // Moving keeps joined_'s storage, so data_ stays valid; a copy's data_ would still point into
    // the source's joined_.
    return png;
}

size_t PngInflate::BufferSize(size_t stride) const
{
    // Either side can be the larger: 100 pixels of 16-bit grey take 201 filtered bytes a row,
    // against a stride of 100 as 8-bit grey or 800 as RGBA64.
    return size_t { layout_.Height } * std::max(stride, layout_.RowBytes + 1);
}

bool PngInflate::Rows(
    uint8_t* buffer, size_t stride, const std::function<void(uint32_t, const uint8_t*)>& put)
{
    const size_t n = layout_.RowBytes;
    const size_t filtered = size_t { layout_.Height } * (n + 1);
    // With two rows, stride 800 and 201 filtered bytes each, `in` starts at 1600 - 402 = 1198; row
    // 0 is written up to 800, short of row 1's filtered bytes at 1399.
    uint8_t* in = buffer + BufferSize(stride) - filtered;
    Deflater deflater;
    if (deflater.d == nullptr)
        throw std::bad_alloc();
    // With no pointer for the actual size, libdeflate succeeds only if the output fills `filtered`
    // bytes exactly, so short data fails too.
    if (libdeflate_zlib_decompress(deflater.d, data_.data(), data_.size(), in, filtered, nullptr)
        != LIBDEFLATE_SUCCESS)
        return false;
    const size_t bpp = static_cast<size_t>(channels(layout_.ColorType) * layout_.BitDepth / 8);
    // The row above, unfiltered, and this one; the first row's prior is zeros.
    std::vector<uint8_t> rows(2 * n, 0);
    uint8_t* prior = rows.data();
    uint8_t* row = rows.data() + n;
    for (uint32_t y = 0; y < layout_.Height; ++y, in += n + 1) {
        // Earlier rows have already gone to `put` by now, so on false the buffer is only partly
        // filled.
        if (!unfilter(in[0], in + 1, prior, row, n, bpp))
            return false;
        // `put` may overwrite the filtered bytes of this same row; the next row's prediction
        // relies on the copy in `rows`.
        put(y, row);
        std::swap(prior, row);
    }
    return true;
}

} // namespace imageformats
