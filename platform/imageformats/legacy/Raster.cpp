/*
 * Gives the image readers their common groundwork: a zero-filled pixel buffer that is later moved
 * into a bitmap, a grey palette, run and zlib expansion, and whole-file reading. Bad sizes and
 * exhausted memory end in exceptions, while the expanders report bad data by returning false and
 * the file reader by returning nothing. The expanders write straight into the caller's span, so
 * after a false result it may be partly filled.
 */
#include "platform/imageformats/legacy/Raster.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <new>

namespace legacy
{

Raster::Raster(int64_t width, int64_t height, TPixelFormat format)
    : width_(0)
    , height_(0)
    , format_(format)
    , stride_(0)
{
    // Checked while still 64-bit, because the casts below would wrap a size too large for int.
    CheckBitmapSize(width, height);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    stride_ = RowStride(width_, format);
    try {
        bits_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height_), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }
}

TBitmap Raster::Take(std::vector<TRGBQuad> colorTable)
{
    TBitmap bitmap;
    bitmap.Adopt(width_, height_, format_, std::move(bits_), std::move(colorTable));
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly. Width and
    // height keep their values, so Row must not be used after this.
    bits_.clear();
    return bitmap;
}

std::vector<TRGBQuad> GreyTable(int entries)
{
    std::vector<TRGBQuad> table(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        // Spreads the entries evenly from 0 to 255: four entries give 0, 85, 170, 255. A single
        // entry is black, which also avoids dividing by zero.
        const auto v = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        table[static_cast<size_t>(i)] = Quad(v, v, v);
    }
    return table;
}

bool UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= in.size())
            return false;
        const uint8_t n = in[i++];
        if (n < 128) {
            const size_t count = size_t { n } + 1;
            // A literal run may not reach past either buffer.
            if (count > in.size() - i || count > out.size() - o)
                return false;
            std::copy_n(
                in.begin() + static_cast<ptrdiff_t>(i), count, out.begin() + static_cast<ptrdiff_t>(o));
            i += count;
            o += count;
        } else if (n > 128) {
            // For example, 254 repeats the next byte 3 times. A control byte of 128 matches
            // neither branch and uses up only itself.
            const size_t count = 257 - size_t { n };
            if (i >= in.size() || count > out.size() - o)
                return false;
            std::fill_n(out.begin() + static_cast<ptrdiff_t>(o), count, in[i++]);
            o += count;
        }
    }
    return true;
}

bool Inflate(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.next_out = out.data();
    // Fed in pieces that fit zlib's 32-bit counters.
    size_t inLeft = in.size(), outLeft = out.size();
    int rc = Z_OK;
    while (outLeft > 0) {
        const uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
        const uInt outChunk = static_cast<uInt>(std::min<size_t>(outLeft, 1u << 30));
        zs.avail_in = inChunk;
        zs.avail_out = outChunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // zlib lowers avail_in and avail_out by what it used, so the difference is this round's
        // progress. next_in and next_out advance by themselves.
        inLeft -= inChunk - zs.avail_in;
        outLeft -= outChunk - zs.avail_out;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        // Z_BUF_ERROR only means no progress was possible; it is final once no input remains to
        // refill with.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0)
            break;
    }
    inflateEnd(&zs);
    return outLeft == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
}

// Lives on the heap because zlib's internal state points back to its z_stream, which must
// therefore keep its address between calls.
struct InflateStream::State {
    z_stream zs {};
    bool ok = false;
    std::span<const uint8_t> in;
    size_t used = 0;
};

InflateStream::InflateStream(std::span<const uint8_t> in)
    : state_(std::make_unique<State>())
{
    state_->in = in;
    state_->ok = inflateInit(&state_->zs) == Z_OK;
}

InflateStream::~InflateStream()
{
    if (state_->ok)
        inflateEnd(&state_->zs);
}

bool InflateStream::Read(std::span<uint8_t> out)
{
    State& s = *state_;
    if (!s.ok)
        return false;
    s.zs.next_out = out.data();
    size_t outLeft = out.size();
    while (outLeft > 0) {
        const uInt inChunk = static_cast<uInt>(std::min<size_t>(s.in.size() - s.used, 1u << 30));
        const uInt outChunk = static_cast<uInt>(std::min<size_t>(outLeft, 1u << 30));
        s.zs.next_in = const_cast<Bytef*>(s.in.data() + s.used);
        s.zs.avail_in = inChunk;
        s.zs.avail_out = outChunk;
        const int rc = inflate(&s.zs, Z_NO_FLUSH);
        s.used += inChunk - s.zs.avail_in;
        outLeft -= outChunk - s.zs.avail_out;
        if (outLeft == 0)
            break;
        // Ended, damaged, or out of input with room left: the data is short.
        if (rc != Z_OK) {
            // Cleared so that later reads fail at once and the destructor does not end the stream
            // a second time.
            s.ok = false;
            inflateEnd(&s.zs);
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> ReadSideFile(const std::string& fileName, int64_t maxBytes)
{
    // Opened at the end so that tellg gives the size.
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    // Also covers tellg failing, which yields -1.
    if (size <= 0 || size > maxBytes)
        return {};
    std::vector<uint8_t> data(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), size))
        return {};
    return data;
}

} // namespace legacy
