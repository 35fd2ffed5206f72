#include "platform/imageformats/common/PngWrite.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PixelRows.h"
#include "platform/imageformats/common/PngFormat.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace imageformats
{

namespace
{

constexpr size_t kIdatBytes = size_t { 1 } << 20;
constexpr size_t kBandBytes = size_t { 4 } << 20;

void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

int channels(int colorType)
{
    return colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
}

// The magnitude of a filtered byte read as signed, the measure libpng
// picks filters by.
inline uint32_t cost(uint8_t v)
{
    return v < 128 ? v : 256u - v;
}

// One filter over a row: out[i] = row[i] - predictor(left, above, above-left),
// the first `bpp` bytes with zeros for the missing left pixels. Every input
// is an unfiltered byte, so the loop has no carried dependency.
template <typename Predict>
uint64_t filterRow(const uint8_t* __restrict row, const uint8_t* __restrict prior, uint8_t* __restrict out,
    size_t n, size_t bpp, Predict predict)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < bpp && i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - predict(0, prior[i], 0));
        sum += cost(out[i]);
    }
    for (size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - predict(row[i - bpp], prior[i], prior[i - bpp]));
        sum += cost(out[i]);
    }
    return sum;
}

// Filters `row` (its prior row above, zeros for the first) into out[0]
// (the filter type) and out[1..n]: every filter is tried and the one whose
// bytes, read as signed, sum smallest in magnitude is kept.
class RowFilter
{
public:
    RowFilter(size_t n, size_t bpp)
        : n_(n)
        , bpp_(bpp)
        , trial_(5 * (n + 1))
    {
    }

    void Filter(const uint8_t* row, const uint8_t* prior, uint8_t* out)
    {
        const auto at = [&](int type) { return trial_.data() + static_cast<size_t>(type) * (n_ + 1) + 1; };
        const uint64_t sums[5] = {
            filterRow(row, prior, at(0), n_, bpp_, [](int, int, int) { return 0; }),
            filterRow(row, prior, at(1), n_, bpp_, [](int a, int, int) { return a; }),
            filterRow(row, prior, at(2), n_, bpp_, [](int, int b, int) { return b; }),
            filterRow(row, prior, at(3), n_, bpp_, [](int a, int b, int) { return (a + b) >> 1; }),
            filterRow(row, prior, at(4), n_, bpp_, [](int a, int b, int c) { return PngPaeth(a, b, c); }),
        };
        const int chosen = static_cast<int>(std::min_element(sums, sums + 5) - sums);
        out[0] = static_cast<uint8_t>(chosen);
        std::memcpy(out + 1, at(chosen), n_);
    }

private:
    size_t n_;
    size_t bpp_;
    std::vector<uint8_t> trial_;
};

// Hands the zlib stream to `put` as IDAT chunks.
class IdatWriter
{
public:
    explicit IdatWriter(const PngByteSink& put)
        : put_(put)
    {
    }

    void Write(std::span<const uint8_t> data)
    {
        while (!data.empty()) {
            const size_t n = std::min(data.size(), kIdatBytes);
            uint8_t head[8];
            put32(head, static_cast<uint32_t>(n));
            std::memcpy(head + 4, "IDAT", 4);
            put_({ head, 8 });
            put_(data.first(n));
            uint8_t crc[4];
            put32(crc, libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), data.data(), n));
            put_({ crc, 4 });
            data = data.subspan(n);
        }
    }

private:
    const PngByteSink& put_;
};

struct Compressor {
    explicit Compressor(int level)
        : c(libdeflate_alloc_compressor(level))
    {
    }
    libdeflate_compressor* c;
    ~Compressor() { libdeflate_free_compressor(c); }
};

struct Inflater {
    z_stream z {};
    Inflater()
    {
        if (inflateInit2(&z, -15) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&z); }
};

// Where the last block of a raw deflate stream starts and where it ends, in
// bits: zlib's inflate stops at every block boundary when asked (Z_BLOCK)
// and tells the bits left unused in the last byte it took.
std::pair<size_t, size_t> lastBlock(const uint8_t* data, size_t size)
{
    Inflater inflater;
    z_stream& z = inflater.z;
    static thread_local std::vector<uint8_t> sink(size_t { 1 } << 16);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    size_t start = 0, end = 0;
    while (true) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        const int result = inflate(&z, Z_BLOCK);
        const size_t bit = size_t { z.total_in } * 8 - static_cast<size_t>(z.data_type & 7);
        if (result == Z_STREAM_END)
            return { start, end };
        if (result != Z_OK && (result != Z_BUF_ERROR || z.avail_in == 0))
            throw EInvalidGraphicOperation("PNG encoder: the image data could not be compressed");
        // At a boundary: before a block's header, or after the last block's
        // end (the stream's end comes next, its padding bits skipped).
        if ((z.data_type & 128) != 0)
            ((z.data_type & 64) == 0 ? start : end) = bit;
    }
}

// The image data as one zlib stream made of bands of rows, each deflated
// in one call by libdeflate, so memory holds one band, not the picture.
// libdeflate ends every band as a whole stream would; all but the last are
// turned into a continuing stream as zlib's sync flush would leave it: the
// last block's final bit cleared and an empty stored block after it, which
// brings the next band to a byte boundary. Each band starts without the
// one before as its history, which costs little at this band size.
class BandDeflater
{
public:
    BandDeflater(IdatWriter& idat, int level)
        : idat_(idat)
        , compressor_(level)
    {
        if (compressor_.c == nullptr)
            throw std::bad_alloc();
        constexpr uint8_t header[2] = { 0x78, 0x9c }; // deflate, 32 KiB window, default level
        idat_.Write(header);
    }

    void Band(std::span<const uint8_t> rows, bool last)
    {
        adler_ = libdeflate_adler32(adler_, rows.data(), rows.size());
        const size_t bound = libdeflate_deflate_compress_bound(compressor_.c, rows.size()) + 8;
        if (packed_.size() < bound)
            packed_.resize(bound);
        size_t size
            = libdeflate_deflate_compress(compressor_.c, rows.data(), rows.size(), packed_.data(), bound);
        if (size == 0)
            throw EInvalidGraphicOperation("PNG encoder: the image data could not be compressed");
        if (!last) {
            const auto [start, end] = lastBlock(packed_.data(), size);
            packed_[start / 8] = static_cast<uint8_t>(packed_[start / 8] & ~(1u << (start % 8)));
            // The bits after the end, made zeros, take the empty stored
            // block's three header bits unless fewer than three are left.
            size = (end + 7) / 8;
            if (end % 8 != 0)
                packed_[end / 8] = static_cast<uint8_t>(packed_[end / 8] & ((1u << (end % 8)) - 1));
            if (end % 8 == 0 || end % 8 > 5)
                packed_[size++] = 0;
            constexpr uint8_t empty[4] = { 0x00, 0x00, 0xff, 0xff };
            std::memcpy(packed_.data() + size, empty, 4);
            size += 4;
        }
        idat_.Write({ packed_.data(), size });
        if (last) {
            uint8_t check[4];
            put32(check, adler_);
            idat_.Write(check);
        }
    }

private:
    IdatWriter& idat_;
    Compressor compressor_;
    std::vector<uint8_t> packed_;
    uint32_t adler_ = 1;
};

// Filters the rows band by band, about kBandBytes at a time.
void deflateRows(
    const PngHeader& h, size_t n, size_t bpp, const PngRowSource& rows, IdatWriter& idat, int level)
{
    const size_t bandRows = std::max<size_t>(1, kBandBytes / (n + 1));
    // Left uninitialised: every byte is written before it is read.
    const size_t bandBytes = std::min<size_t>(bandRows, h.Height) * (n + 1);
    auto band = std::make_unique_for_overwrite<uint8_t[]>(bandBytes);
    std::vector<uint8_t> pair(2 * n, 0);
    uint8_t* prior = pair.data();
    uint8_t* row = pair.data() + n;
    RowFilter filter(n, bpp);
    BandDeflater deflater(idat, level);
    size_t filled = 0;
    for (uint32_t y = 0; y < h.Height; ++y) {
        rows(y, row);
        filter.Filter(row, prior, band.get() + filled);
        filled += n + 1;
        std::swap(prior, row);
        const bool last = y + 1 == h.Height;
        if (filled == bandBytes || last) {
            deflater.Band({ band.get(), filled }, last);
            filled = 0;
        }
    }
}

} // namespace

void AppendPngChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data)
{
    const size_t at = out.size();
    out.resize(at + 12 + data.size());
    uint8_t* p = out.data() + at;
    put32(p, static_cast<uint32_t>(data.size()));
    std::memcpy(p + 4, type, 4);
    if (!data.empty())
        std::memcpy(p + 8, data.data(), data.size());
    put32(p + 8 + data.size(), libdeflate_crc32(0, p + 4, data.size() + 4));
}

std::vector<uint8_t> PngResolutionChunk(uint32_t perMetreX, uint32_t perMetreY)
{
    uint8_t body[9];
    put32(body, perMetreX);
    put32(body + 4, perMetreY);
    body[8] = 1; // the unit is the metre
    std::vector<uint8_t> chunk;
    AppendPngChunk(chunk, "pHYs", body);
    return chunk;
}

void WritePng(const PngHeader& header, std::span<const uint8_t> chunks, const PngRowSource& rows,
    const PngByteSink& put, int level)
{
    std::vector<uint8_t> head(std::begin(kPngSignature), std::end(kPngSignature));
    uint8_t ihdr[13] = {};
    put32(ihdr, header.Width);
    put32(ihdr + 4, header.Height);
    ihdr[8] = static_cast<uint8_t>(header.BitDepth);
    ihdr[9] = static_cast<uint8_t>(header.ColorType);
    AppendPngChunk(head, "IHDR", ihdr);
    put(head);
    if (!chunks.empty())
        put(chunks);
    const size_t bpp = static_cast<size_t>(channels(header.ColorType) * header.BitDepth / 8);
    const size_t n = size_t { header.Width } * bpp;
    IdatWriter idat(put);
    deflateRows(header, n, bpp, rows, idat, level);
    std::vector<uint8_t> end;
    AppendPngChunk(end, "IEND", {});
    put(end);
}

void WriteBitmapPng(const TBitmap& bitmap, std::span<const uint8_t> chunks, const PngByteSink& put, int level)
{
    const bool alpha = bitmap.PixelFormat() == pf32bit;
    const auto width = static_cast<size_t>(bitmap.Width());
    WritePng(
        { static_cast<uint32_t>(bitmap.Width()), static_cast<uint32_t>(bitmap.Height()), 8, alpha ? 6 : 2 },
        chunks,
        [&](uint32_t y, uint8_t* row) {
            pixelrows::SwapRedBlue(bitmap.ScanLine(static_cast<int>(y)), width, alpha ? 4 : 3, row);
        },
        put, level);
}

} // namespace imageformats
