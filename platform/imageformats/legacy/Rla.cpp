// Wavefront RLA and RPF images (.rla, .rpf).
//
// Layout, big-endian: a 740-byte header (the full window and the active
// window as left, right, bottom, top; frame; channel storage type; channel,
// matte and auxiliary counts; text fields; bits per colour, matte and
// auxiliary channel), then one 32-bit file offset per row of the active
// window, bottom row first. Each row holds, for every channel in turn, a
// 16-bit length and that many bytes of runs: a count byte c >= 0 repeats
// the next value c+1 times, c < 0 copies -c values.
// Channels wider than 8 bits are stored as byte planes, most significant
// first, each plane run-length coded on its own.
//
// The active window is the picture. Traps: offsets and lengths point
// anywhere; runs may overshoot the row. RPF files have the same layout with
// more auxiliary channels, which we do not need.
#include "platform/core/ByteReader.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <algorithm>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Wavefront RLA image";
const std::string kTruncated = Truncated(kKind);

// The channel storage types: integers in bytes or in 16-bit words (the
// latter as OpenImageIO writes 16-bit files); 32-bit words and floats are
// not read.
constexpr int kByteChannels = 0;
constexpr int kWordChannels = 1;

// Decodes count values of one byte plane into out[0], out[stride], ...
// Returns the bytes of input used.
size_t decodeRuns(std::span<const uint8_t> in, uint8_t* out, size_t stride, size_t count)
{
    size_t i = 0, o = 0;
    while (o < count) {
        if (i >= in.size())
            Fail(kKind, "a channel's runs end early");
        const auto c = static_cast<int8_t>(in[i++]);
        if (c >= 0) {
            if (i >= in.size())
                Fail(kKind, "a channel's runs end early");
            const uint8_t v = in[i++];
            // A run longer than what is left of the row is cut at its end.
            const size_t n = std::min<size_t>(size_t(c) + 1, count - o);
            for (size_t k = 0; k < n; ++k, ++o)
                out[o * stride] = v;
        } else {
            const size_t n = static_cast<size_t>(-c);
            if (n > in.size() - i)
                Fail(kKind, "a channel's runs end early");
            const size_t used = std::min(n, count - o);
            for (size_t k = 0; k < used; ++k, ++o)
                out[o * stride] = in[i + k];
            i += n;
        }
    }
    return i;
}

} // namespace

TBitmap DecodeRla(std::span<const uint8_t> data)
{
    ByteReader in(data, kTruncated);
    if (in.Size() < 740)
        FailTruncated(kKind);
    const int left = in.S16BE(), right = in.S16BE(), bottom = in.S16BE(), top = in.S16BE();
    const int aLeft = in.S16BE(), aRight = in.S16BE(), aBottom = in.S16BE(), aTop = in.S16BE();
    in.Skip(2); // frame
    const int storage = in.S16BE();
    const int channels = in.S16BE();
    const int mattes = in.S16BE();
    in.Skip(2); // auxiliary channels
    in.Seek(658);
    const int bits = in.S16BE();
    // Old files leave the bit count 0: a byte, or a word for word channels.
    const int chanBits = bits != 0 ? bits : storage == kWordChannels ? 16 : 8;

    if (right < left || top < bottom || aRight < aLeft || aTop < aBottom)
        Fail(kKind, "window is empty");
    if (channels < 1 || channels > 32 || mattes < 0 || mattes > 32)
        Fail(kKind, "channel count out of range");
    if ((storage != kByteChannels && storage != kWordChannels) || chanBits < 1 || chanBits > 16)
        Fail(kKind, "only integer channels of up to 16 bits are supported");
    const int64_t aWidth = int64_t { aRight } - aLeft + 1, aHeight = int64_t { aTop } - aBottom + 1;
    CheckImageSize(aWidth, aHeight);

    in.Seek(740);
    if (static_cast<size_t>(aHeight) > in.Remaining() / 4)
        FailTruncated(kKind);
    std::vector<uint32_t> offsets(static_cast<size_t>(aHeight));
    for (auto& o : offsets)
        o = in.U32BE();

    // The picture is the active window, the part that holds pixels (the full
    // window around it is only where it was placed when rendered).
    BitmapRows out = RowsFor(aWidth, aHeight, pf24bit);
    const int planes = chanBits > 8 ? 2 : 1;
    const size_t aw = static_cast<size_t>(aWidth);
    std::vector<uint8_t> samples(aw * 2);
    const int used = std::min(channels, 3);

    for (int64_t r = 0; r < aHeight; ++r) {
        ByteReader line(data, kTruncated);
        line.Seek(offsets[static_cast<size_t>(r)]);
        // Row r counts up from the bottom.
        uint8_t* row = out.Row(static_cast<int>(aHeight - 1 - r));
        for (int c = 0; c < used; ++c) {
            const auto runs = line.Take(line.U16BE());
            size_t pos = 0;
            for (int p = 0; p < planes; ++p)
                pos += decodeRuns(runs.subspan(pos), samples.data() + p, 2, aw);
            for (size_t x = 0; x < aw; ++x) {
                const uint32_t v
                    = planes == 2 ? uint32_t { samples[2 * x] } << 8 | samples[2 * x + 1] : samples[2 * x];
                const uint8_t v8 = chanBits == 8 ? static_cast<uint8_t>(v) : ScaleBits(v, chanBits);
                // One channel is grey; red, green, blue go to bytes 2, 1, 0.
                if (channels < 3)
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v8;
                else
                    row[3 * x + 2 - static_cast<size_t>(c)] = v8;
            }
            if (channels < 3)
                break;
        }
    }
    return out.Finish();
}
