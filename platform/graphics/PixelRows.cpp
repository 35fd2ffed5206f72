/*
 * Turns single pixel rows into other layouts, with three bytes of blue, green, red as the common
 * middle form. ToBGR unpacks a row to that form and FromBGR packs it again, so any two formats
 * meet through one intermediate row. For the indexed formats FromBGR asks a NearestIndex, whose
 * cache carries over from row to row. The red and blue swaps stand apart from this path. Row
 * lengths are not checked, so the caller's buffers must fit the width.
 */
#include "platform/graphics/PixelRows.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <limits>

namespace pixelrows
{

namespace
{
// Repeats the top bits in the low ones so the full range is reached: 31 gives 248 | 7 = 255, and 0
// stays 0.
inline uint8_t expand5(unsigned v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
inline uint8_t expand6(unsigned v)
{
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

inline void putIndex(const std::vector<TRGBQuad>& table, unsigned index, uint8_t* out)
{
    // An index past the colour table shows black rather than reading past it.
    if (index < table.size()) {
        out[0] = table[index].rgbBlue;
        out[1] = table[index].rgbGreen;
        out[2] = table[index].rgbRed;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}
} // namespace

void ToBGR(
    TPixelFormat format, const std::vector<TRGBQuad>& table, const uint8_t* row, int width, uint8_t* out)
{
    switch (format) {
    case pf1bit:
        // The leftmost pixel is the highest bit: x = 10 reads row[1] shifted right by 5.
        for (int x = 0; x < width; ++x)
            putIndex(table, (row[x >> 3] >> (7 - (x & 7))) & 1, out + 3 * x);
        break;
    case pf4bit:
        for (int x = 0; x < width; ++x)
            putIndex(table, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF, out + 3 * x);
        break;
    case pf8bit:
        for (int x = 0; x < width; ++x)
            putIndex(table, row[x], out + 3 * x);
        break;
    case pf15bit:
        for (int x = 0; x < width; ++x) {
            // Built from bytes, low one first, so the host's byte order does not matter; bit 15 is
            // ignored.
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            out[3 * x] = expand5(v & 31);
            out[3 * x + 1] = expand5((v >> 5) & 31);
            out[3 * x + 2] = expand5((v >> 10) & 31);
        }
        break;
    case pf16bit:
        for (int x = 0; x < width; ++x) {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            out[3 * x] = expand5(v & 31);
            // Green has six bits here, which moves red up to bit 11.
            out[3 * x + 1] = expand6((v >> 5) & 63);
            out[3 * x + 2] = expand5((v >> 11) & 31);
        }
        break;
    case pf24bit:
        std::memcpy(out, row, static_cast<size_t>(width) * 3);
        break;
    default: // pf32bit, pfDevice, pfCustom: blue, green, red, unused
        for (int x = 0; x < width; ++x) {
            out[3 * x] = row[4 * x];
            out[3 * x + 1] = row[4 * x + 1];
            out[3 * x + 2] = row[4 * x + 2];
        }
        break;
    }
}

uint8_t NearestIndex::operator()(uint8_t b, uint8_t g, uint8_t r)
{
    // Five bits of each channel give 0 to 32767, exactly the cache's size: blue 255, green 0, red
    // 8 gives 1024 | 31 = 1055.
    const int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    // Colours sharing a key reuse the answer found for the first of them. Nothing resets the
    // cache, so the table must not change between calls.
    if (cache_[key] >= 0)
        return static_cast<uint8_t>(cache_[key]);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    // Stops at 256 because the result is one byte; an empty table gives 0.
    for (size_t i = 0; i < table_.size() && i < 256; ++i) {
        const int db = table_[i].rgbBlue - b;
        const int dg = table_[i].rgbGreen - g;
        const int dr = table_[i].rgbRed - r;
        const int distance = db * db + dg * dg + dr * dr;
        // Strictly less, so the lowest index wins a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    cache_[key] = static_cast<int16_t>(best);
    return static_cast<uint8_t>(best);
}

// nearest is used only for the indexed formats and may be null for the others.
void FromBGR(TPixelFormat format, NearestIndex* nearest, const uint8_t* in, int width, uint8_t* row)
{
    switch (format) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
        const int bits = BitsPerPixel(format);
        const int perByte = 8 / bits;
        // Pixels are ORed in below, so old bits must go first; ten 1-bit pixels clear two bytes.
        std::memset(row, 0, static_cast<size_t>((width * bits + 7) / 8));
        for (int x = 0; x < width; ++x) {
            const uint8_t index = (*nearest)(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
            // Mirrors ToBGR: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
            const int shift = 8 - bits * (x % perByte + 1);
            row[x / perByte] |= static_cast<uint8_t>((index & ((1 << bits) - 1)) << shift);
        }
        break;
    }
    case pf15bit:
        for (int x = 0; x < width; ++x) {
            const unsigned v = (in[3 * x] >> 3) | ((in[3 * x + 1] >> 3) << 5) | ((in[3 * x + 2] >> 3) << 10);
            row[2 * x] = static_cast<uint8_t>(v);
            row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case pf16bit:
        for (int x = 0; x < width; ++x) {
            const unsigned v = (in[3 * x] >> 3) | ((in[3 * x + 1] >> 2) << 5) | ((in[3 * x + 2] >> 3) << 11);
            row[2 * x] = static_cast<uint8_t>(v);
            row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case pf24bit:
        std::memcpy(row, in, static_cast<size_t>(width) * 3);
        break;
    default:
        for (int x = 0; x < width; ++x) {
            row[4 * x] = in[3 * x];
            row[4 * x + 1] = in[3 * x + 1];
            row[4 * x + 2] = in[3 * x + 2];
            row[4 * x + 3] = 0;
        }
        break;
    }
}

#if defined(__x86_64__)
namespace
{
// Five pixels a shuffle; the sixteenth byte written is the next pixel's
// first, which the next step (or the tail) writes again.
__attribute__((target("ssse3"))) size_t swapRgbVector(const uint8_t* in, size_t pixels, uint8_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t x = 0;
    // Each step loads and stores 16 bytes but advances 15, so a sixth pixel must exist. With 11
    // pixels it runs at 0 and 5 and returns 10.
    for (; x + 6 <= pixels; x += 5)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x)), order));
    return x;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
} // namespace
#endif

void SwapRedBlue(const uint8_t* in, size_t pixels, int channels, uint8_t* out)
{
    if (channels == 3) {
        SwapRGB(in, pixels, out);
        return;
    }
    for (size_t x = 0; x < pixels; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
}

void SwapRGB(const uint8_t* in, size_t pixels, uint8_t* out)
{
    size_t x = 0;
#if defined(__x86_64__)
    if (kHasSsse3)
        x = swapRgbVector(in, pixels, out);
#endif
    // Does the whole row without SSSE3, otherwise the last pixels, at most five.
    for (; x < pixels; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

} // namespace pixelrows
