#include "imaging/Turn.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Orientation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <vector>

namespace
{

// New pixel (u, v) of a W x H source is source pixel (W-1-v, u) turning left
// and (v, H-1-u) turning right: new row v is one source column, and new
// column u one source row.
struct TTurn {
    const uint8_t*
        first; // the source row of new column 0: the top row turning left, the bottom one turning right
    ptrdiff_t step; // from the source row of new column u to that of u + 1
    uint8_t* row0; // new rows
    ptrdiff_t stride;
    int width; // of the source
    int height;
    bool left;

    const uint8_t* SourceRow(int u) const { return first + u * step; }
    // The new row that holds source column x.
    uint8_t* NewRow(int x) const { return row0 + (left ? width - 1 - x : x) * stride; }
};

// Copies source column x, rows of new columns u0 .. u0 + count - 1, into its new row.
void CopyColumnOf3(const TTurn& t, int x, int u0, int count)
{
    const uint8_t* source = t.SourceRow(u0) + 3 * x;
    uint8_t* target = t.NewRow(x) + 3 * u0;
    for (int u = 0; u < count; ++u, source += t.step, target += 3)
        std::memcpy(target, source, 3);
}

// Pixels of 1 or 4 bits, the leftmost in the high bits of a byte. Writing
// one keeps the other pixels that share its byte.
template <int Bits> void CopyColumnOfBits(const TTurn& t, int x, int u0, int count)
{
    constexpr int kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    auto shift = [](int i) { return (kPerByte - 1 - i % kPerByte) * Bits; };
    const uint8_t* source = t.SourceRow(u0) + x / kPerByte;
    uint8_t* target = t.NewRow(x);
    for (int u = u0; u < u0 + count; ++u, source += t.step) {
        const unsigned value = (*source >> shift(x)) & kMask;
        uint8_t& out = target[u / kPerByte];
        out = static_cast<uint8_t>((out & ~(kMask << shift(u))) | (value << shift(u)));
    }
}

// 3-byte pixels, four at a time: four loads of 4 bytes (the 4th byte belongs
// to the next pixel of the same row, so only where x is not a row's last
// pixel) packed into 12 bytes and stored as 8 + 4.
void CopyColumnRgb(const TTurn& t, int x, int u0, int count)
{
    static_assert(std::endian::native == std::endian::little);
    const uint8_t* source = t.SourceRow(u0) + 3 * x;
    uint8_t* target = t.NewRow(x) + 3 * u0;
    int u = 0;
    if (x < t.width - 1) {
        for (; u + 4 <= count; u += 4, source += 4 * t.step, target += 12) {
            uint32_t p0, p1, p2, p3;
            std::memcpy(&p0, source, 4);
            std::memcpy(&p1, source + t.step, 4);
            std::memcpy(&p2, source + 2 * t.step, 4);
            std::memcpy(&p3, source + 3 * t.step, 4);
            const uint64_t low
                = (p0 & 0xFFFFFFu) | (uint64_t { p1 & 0xFFFFFFu } << 24) | (uint64_t { p2 } << 48);
            const uint32_t high = ((p2 >> 16) & 0xFFu) | (p3 << 8);
            std::memcpy(target, &low, 8);
            std::memcpy(target + 8, &high, 4);
        }
    }
    for (; u < count; ++u, source += t.step, target += 3)
        std::memcpy(target, source, 3);
}

// Tiles small enough that the source rows they read and the new rows they
// write stay in the first-level cache together.
constexpr int kTile = 64;

template <void (*Copy)(const TTurn&, int, int, int)> void TurnTiles(const TTurn& t)
{
    for (int x0 = 0; x0 < t.width; x0 += kTile) {
        const int x1 = std::min(x0 + kTile, t.width);
        for (int u0 = 0; u0 < t.height; u0 += kTile) {
            const int count = std::min(kTile, t.height - u0);
            for (int x = x0; x < x1; ++x)
                Copy(t, x, u0, count);
        }
    }
}

#define VS_VECTOR __attribute__((target("ssse3")))

VS_VECTOR inline __m128i LoadRgb4(const uint8_t* p, bool wide)
{
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    if (wide)
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), widen);
    int32_t last;
    std::memcpy(&last, p + 8, 4);
    const __m128i bytes
        = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(last));
    return _mm_shuffle_epi8(bytes, widen);
}

VS_VECTOR inline void StoreRgb4(uint8_t* p, __m128i words, bool wide)
{
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i out = _mm_shuffle_epi8(words, narrow);
    if (wide) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), out);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
        std::memcpy(p + 8, &last, 4);
    }
}

// Source columns x .. x+3 of the rows of new columns u0 .. u1-1, four new
// columns at a time: each source row's 4 pixels widened to 4 words, the words
// turned over the diagonal, each new row's 4 words narrowed back to 12 bytes.
// 16-byte loads and stores are used only where the 4 bytes past the block
// still hold pixels of the same row; such a store spills into the next 4
// pixels of its new row, which are written after it. Returns where it stopped.
VS_VECTOR int TurnBlocksRgb(const TTurn& t, int x, int u0, int u1)
{
    const bool wideLoad = 3 * x + 16 <= 3 * t.width;
    const uint8_t* source = t.SourceRow(u0) + 3 * x;
    const ptrdiff_t step = t.step;
    uint8_t* target[4];
    for (int j = 0; j < 4; ++j)
        target[j] = t.NewRow(x + j);
    int u = u0;
    for (; u + 4 <= u1; u += 4, source += 4 * step) {
        const __m128i r0 = LoadRgb4(source, wideLoad);
        const __m128i r1 = LoadRgb4(source + step, wideLoad);
        const __m128i r2 = LoadRgb4(source + 2 * step, wideLoad);
        const __m128i r3 = LoadRgb4(source + 3 * step, wideLoad);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
        const __m128i t1 = _mm_unpackhi_epi32(r0, r1);
        const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
        const bool wideStore = 3 * u + 16 <= 3 * t.height;
        StoreRgb4(target[0] + 3 * u, _mm_unpacklo_epi64(t0, t2), wideStore);
        StoreRgb4(target[1] + 3 * u, _mm_unpackhi_epi64(t0, t2), wideStore);
        StoreRgb4(target[2] + 3 * u, _mm_unpacklo_epi64(t1, t3), wideStore);
        StoreRgb4(target[3] + 3 * u, _mm_unpackhi_epi64(t1, t3), wideStore);
    }
    return u;
}

VS_VECTOR void TurnTilesRgbVector(const TTurn& t)
{
    for (int x0 = 0; x0 < t.width; x0 += kTile) {
        const int x1 = std::min(x0 + kTile, t.width);
        for (int u0 = 0; u0 < t.height; u0 += kTile) {
            const int u1 = std::min(u0 + kTile, t.height);
            int x = x0;
            for (; x + 4 <= x1; x += 4) {
                const int u = TurnBlocksRgb(t, x, u0, u1);
                for (int k = 0; k < 4 && u < u1; ++k)
                    CopyColumnOf3(t, x + k, u, u1 - u);
            }
            for (; x < x1; ++x)
                CopyColumnRgb(t, x, u0, u1 - u0);
        }
    }
}

// Whole pixels of Bytes bytes, as pictures are turned upright: a quarter
// turn left undoes orientation 8, one right orientation 6.
template <size_t Bytes> void TurnWhole(const TBitmap& source, uint8_t* bits, int stride, bool left)
{
    CopyUprightPixels<Bytes>(left ? 8 : 6, source.Width(), source.Height(), source.ScanLine(0),
        source.ScanLineDistance(), bits, stride);
}

bool HaveVectorTurns()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}

std::unique_ptr<TBitmap> Turn(const TBitmap& source, bool left, bool vector)
{
    const TPixelFormat format = source.PixelFormat();
    const int width = source.Height();
    const int height = source.Width();
    CheckBitmapSize(width, height);
    // Every pixel is written below, so the rows are not first filled white.
    const int stride = RowStride(width, format);
    TPixelBuffer bits = NewPixels(width, height, format);
    if (width > 0 && height > 0) {
        const uint8_t* top = source.ScanLine(0);
        const ptrdiff_t step = source.ScanLineDistance();
        const TTurn t { left ? top : top + (source.Height() - 1) * step, left ? step : -step, bits.data(),
            stride, source.Width(), source.Height(), left };
        switch (BitsPerPixel(format)) {
        case 1:
            TurnTiles<CopyColumnOfBits<1>>(t);
            break;
        case 4:
            TurnTiles<CopyColumnOfBits<4>>(t);
            break;
        case 8:
            TurnWhole<1>(source, bits.data(), stride, left);
            break;
        case 16:
            TurnWhole<2>(source, bits.data(), stride, left);
            break;
        case 24:
            if (vector && HaveVectorTurns())
                TurnTilesRgbVector(t);
            else
                TurnTiles<CopyColumnRgb>(t);
            break;
        default:
            TurnWhole<4>(source, bits.data(), stride, left);
            break;
        }
    }
    auto result = std::make_unique<TBitmap>();
    result->Adopt(width, height, format, std::move(bits), source.ColorTable());
    return result;
}

} // namespace

std::unique_ptr<TBitmap> TurnBitmapLeft(const TBitmap& source)
{
    return Turn(source, true, true);
}

std::unique_ptr<TBitmap> TurnBitmapRight(const TBitmap& source)
{
    return Turn(source, false, true);
}

std::unique_ptr<TBitmap> turn_detail::TurnWithoutVectors(const TBitmap& source, bool left)
{
    return Turn(source, left, false);
}
