/*
 * Expands PackBits runs and zlib data into output whose size the caller fixes beforehand.
 * UnpackBits finishes in one call and keeps no state. InflateStream carries its zlib state and
 * input position from one Read to the next, so pieces come out in stream order. Both return false
 * on short input, and the output may then be partly written.
 */
#include "platform/imageformats/legacy/Unpack.h"

#include <zlib.h>

#include <algorithm>

namespace legacy
{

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
            // A length byte of 254 gives 257 - 254 = 3 copies of the byte after it.
            const size_t count = 257 - size_t { n };
            if (i >= in.size() || count > out.size() - o)
                return false;
            std::fill_n(out.begin() + static_cast<ptrdiff_t>(o), count, in[i++]);
            o += count;
        }
    }
    return true;
}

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
        // zlib counts in uInt, so longer spans are passed in pieces of at most 1 GiB.
        const uInt inChunk = static_cast<uInt>(std::min<size_t>(s.in.size() - s.used, 1u << 30));
        const uInt outChunk = static_cast<uInt>(std::min<size_t>(outLeft, 1u << 30));
        s.zs.next_in = const_cast<Bytef*>(s.in.data() + s.used);
        s.zs.avail_in = inChunk;
        s.zs.avail_out = outChunk;
        const int rc = inflate(&s.zs, Z_NO_FLUSH);
        s.used += inChunk - s.zs.avail_in;
        outLeft -= outChunk - s.zs.avail_out;
        // Tested before rc, because the stream may end exactly with the last byte wanted, and rc
        // is then Z_STREAM_END.
        if (outLeft == 0)
            break;
        // Ended, damaged, or out of input with room left: the data is short.
        if (rc != Z_OK) {
            // Clearing ok keeps the destructor from ending the stream a second time and makes
            // later reads fail at once.
            s.ok = false;
            inflateEnd(&s.zs);
            return false;
        }
    }
    return true;
}

} // namespace legacy
