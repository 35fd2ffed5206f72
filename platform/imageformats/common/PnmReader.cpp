// Netpbm images (.pbm, .pgm, .ppm), P1 to P6, the first image of the file.
//
// Layout: "P" and a digit, then width, height and (except for bitmaps) the
// maximum sample value as decimal text, separated by whitespace, with
// comments from "#" to the end of a line; one whitespace character, then the
// samples: as text (P1, P2, P3: bitmaps as single digits, whitespace
// optional) or binary (P4 rows of bits, 1 is black; P5 and P6 one byte per
// sample, or two bytes big-endian when the maximum exceeds 255).
// Samples are scaled from the maximum to 0..255; a 16-bit maximum keeps the
// high byte, and values above the maximum count as the maximum.
// Bitmaps give pf1bit (white, black), greys pf8bit, colours pf24bit.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include "platform/core/ByteReader.h"

#include <array>
#include <cstring>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Netpbm image";

bool isSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class TextReader
{
public:
    explicit TextReader(ByteReader& r)
        : r_(r)
    {
    }

    // Skips whitespace and comments; false at the end of the data.
    bool SkipSpace()
    {
        while (!r_.AtEnd()) {
            const uint8_t c = r_.Data()[r_.Position()];
            if (c == '#') {
                while (!r_.AtEnd() && r_.U8() != '\n') { }
            } else if (isSpace(c)) {
                r_.Skip(1);
            } else {
                return true;
            }
        }
        return false;
    }

    uint32_t Number()
    {
        if (!SkipSpace())
            r_.Fail();
        uint32_t value = 0;
        int digits = 0;
        while (!r_.AtEnd() && r_.Data()[r_.Position()] >= '0' && r_.Data()[r_.Position()] <= '9') {
            value = value * 10 + (r_.U8() - '0');
            if (++digits > 9)
                Fail(kKind, "a number is too large");
        }
        if (digits == 0)
            Fail(kKind, "a number was expected");
        return value;
    }

    // One digit of a plain bitmap.
    uint32_t Bit()
    {
        if (!SkipSpace())
            r_.Fail();
        const uint8_t c = r_.U8();
        if (c != '0' && c != '1')
            Fail(kKind, "a bitmap digit was expected");
        return c - '0';
    }

private:
    ByteReader& r_;
};

} // namespace

TBitmap DecodePnm(std::span<const uint8_t> file)
{
    ByteReader r(file, Truncated(kKind));
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6')
        Fail(kKind, "not a Netpbm file");
    const int kind = file[1] - '0';
    r.Skip(2);
    TextReader text(r);
    const uint32_t width = text.Number();
    const uint32_t height = text.Number();
    const bool bitmap = kind == 1 || kind == 4;
    const uint32_t maxval = bitmap ? 1 : text.Number();
    if (maxval < 1 || maxval > 65535)
        Fail(kKind, "bad maximum sample value");
    if (width == 0 || height == 0)
        Fail(kKind, "the image is empty");
    CheckImageSize(width, height);
    const bool binary = kind >= 4;
    if (binary) {
        // Exactly one whitespace character ends the header.
        if (r.AtEnd() || !isSpace(r.U8()))
            Fail(kKind, "bad header");
    }

    const int channels = kind == 3 || kind == 6 ? 3 : 1;
    const size_t w = width;
    const size_t h = height;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    // Every sample takes at least one byte of the file (a bit for P4):
    // refuse before allocating what the file cannot fill.
    const size_t rowBytes = kind == 4 ? (w + 7) / 8 : w * channels * (binary ? sampleBytes : 1);
    if (rowBytes * h > r.Remaining())
        r.Fail();

    if (bitmap) {
        BitmapRows out(static_cast<int>(width), static_cast<int>(height), pf1bit);
        std::vector<uint8_t> bits(w);
        for (size_t y = 0; y < h; ++y) {
            uint8_t* row = out.Row(static_cast<int>(y));
            if (kind == 4) {
                r.Read(row, rowBytes);
            } else {
                for (size_t x = 0; x < w; ++x)
                    bits[x] = static_cast<uint8_t>(text.Bit());
                PackIndices(bits.data(), static_cast<int>(width), pf1bit, row);
            }
        }
        return out.Finish({ TRGBQuad { 255, 255, 255, 0 }, TRGBQuad { 0, 0, 0, 0 } });
    }

    // Scaled value of every possible sample.
    std::vector<uint8_t> scale(size_t { maxval } + 1);
    for (uint32_t v = 0; v <= maxval; ++v)
        scale[v] = maxval == 65535 ? static_cast<uint8_t>(v >> 8) : ScaleToByte(v, maxval);
    auto next = [&]() -> uint8_t {
        uint32_t v;
        if (!binary)
            v = text.Number();
        else if (sampleBytes == 2)
            v = r.U16BE();
        else
            v = r.U8();
        return scale[std::min(v, maxval)];
    };

    BitmapRows out(static_cast<int>(width), static_cast<int>(height), channels == 3 ? pf24bit : pf8bit);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = out.Row(static_cast<int>(y));
        if (channels == 1) {
            for (size_t x = 0; x < w; ++x)
                row[x] = next();
        } else {
            for (size_t x = 0; x < w; ++x) {
                const uint8_t red = next();
                const uint8_t green = next();
                row[3 * x] = next();
                row[3 * x + 1] = green;
                row[3 * x + 2] = red;
            }
        }
    }
    return out.Finish(channels == 1 ? GreyTable(256) : std::vector<TRGBQuad> {});
}
