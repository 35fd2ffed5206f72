#include "platform/imageformats/common/PngWrite.h"

#include "platform/core/Exception.h"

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

constexpr int kLevel = 6; // zlib's default: the size every PNG writer is measured by
constexpr size_t kIdatBytes = size_t { 1 } << 20;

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

inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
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
            filterRow(row, prior, at(4), n_, bpp_, [](int a, int b, int c) { return paeth(a, b, c); }),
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
    libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
    ~Compressor() { libdeflate_free_compressor(c); }
};

void deflateWhole(const PngHeader& h, size_t n, size_t bpp, const PngRowSource& rows, IdatWriter& idat)
{
    // Left uninitialised: every byte is written before it is read.
    const size_t total = size_t { h.Height } * (n + 1);
    auto filtered = std::make_unique_for_overwrite<uint8_t[]>(total);
    std::vector<uint8_t> pair(2 * n, 0);
    uint8_t* prior = pair.data();
    uint8_t* row = pair.data() + n;
    RowFilter filter(n, bpp);
    for (uint32_t y = 0; y < h.Height; ++y) {
        rows(y, row);
        filter.Filter(row, prior, filtered.get() + size_t { y } * (n + 1));
        std::swap(prior, row);
    }
    Compressor compressor;
    if (compressor.c == nullptr)
        throw std::bad_alloc();
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, total);
    auto packed = std::make_unique_for_overwrite<uint8_t[]>(bound);
    const size_t size = libdeflate_zlib_compress(compressor.c, filtered.get(), total, packed.get(), bound);
    if (size == 0)
        throw EInvalidGraphicOperation("PNG encoder: the image data could not be compressed");
    filtered.reset();
    idat.Write({ packed.get(), size });
}

struct ZStream {
    z_stream z {};
    bool open = false;
    ~ZStream()
    {
        if (open)
            deflateEnd(&z);
    }
};

void deflateStreamed(const PngHeader& h, size_t n, size_t bpp, const PngRowSource& rows, IdatWriter& idat)
{
    ZStream s;
    if (deflateInit(&s.z, kLevel) != Z_OK)
        throw std::bad_alloc();
    s.open = true;
    std::vector<uint8_t> rowsBuffer(3 * n + 1, 0);
    uint8_t* prior = rowsBuffer.data();
    uint8_t* row = prior + n;
    uint8_t* filtered = row + n;
    std::vector<uint8_t> out(256 << 10);
    RowFilter filter(n, bpp);
    for (uint32_t y = 0; y <= h.Height; ++y) {
        const bool last = y == h.Height;
        if (!last) {
            rows(y, row);
            filter.Filter(row, prior, filtered);
            std::swap(prior, row);
        }
        s.z.next_in = last ? nullptr : filtered;
        s.z.avail_in = last ? 0 : static_cast<uInt>(n + 1);
        int result = Z_OK;
        do {
            s.z.next_out = out.data();
            s.z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&s.z, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                throw EInvalidGraphicOperation("PNG encoder: the image data could not be compressed");
            const size_t made = out.size() - s.z.avail_out;
            if (made > 0)
                idat.Write({ out.data(), made });
        } while (s.z.avail_out == 0 || (last && result != Z_STREAM_END));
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
    const PngByteSink& put, size_t wholeLimit)
{
    std::vector<uint8_t> head = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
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
    if (size_t { header.Height } * (n + 1) <= wholeLimit)
        deflateWhole(header, n, bpp, rows, idat);
    else
        deflateStreamed(header, n, bpp, rows, idat);
    std::vector<uint8_t> end;
    AppendPngChunk(end, "IEND", {});
    put(end);
}

} // namespace imageformats
