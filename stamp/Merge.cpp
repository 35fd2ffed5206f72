#include "stamp/Merge.h"

#include "platform/graphics/Canvas.h"
#include "platform/graphics/OtherGraphics.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#define VS_HAVE_AVX2_PATH 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

#if defined(VS_HAVE_AVX2_PATH)
// The same mix 32 bytes at a time, for processors that have AVX2; returns
// how many bytes it mixed.
__attribute__((target("avx2"))) size_t blendBytesAvx2(
    uint8_t* p, const uint8_t* w, size_t bytes, unsigned keep, unsigned take)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k = _mm256_set1_epi16(static_cast<short>(keep));
    const __m256i t = _mm256_set1_epi16(static_cast<short>(take));
    const __m256i magic = _mm256_set1_epi16(static_cast<short>(52429));
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i pv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(pv, zero), k),
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(wv, zero), t));
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(pv, zero), k),
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(wv, zero), t));
        lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, magic), 3);
        hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, magic), 3);
        // unpack/pack work within 128-bit lanes, so the bytes come back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Mixes a run of bytes: p = (keep * p + take * w) div 10. All terms are
// non-negative and at most 2550, where (s * 52429) >> 19 equals s div 10
// exactly, so the vector path gives the same bytes as the division.
void blendBytes(uint8_t* p, const uint8_t* w, size_t bytes, unsigned keep, unsigned take)
{
    size_t i = 0;
#if defined(VS_HAVE_AVX2_PATH)
    if (kHasAvx2 && bytes >= 32)
        i = blendBytesAvx2(p, w, bytes, keep, take);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set1_epi16(static_cast<short>(keep));
    const __m128i t = _mm_set1_epi16(static_cast<short>(take));
    const __m128i magic = _mm_set1_epi16(static_cast<short>(52429));
    for (; i + 16 <= bytes; i += 16) {
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        __m128i lo = _mm_add_epi16(
            _mm_mullo_epi16(_mm_unpacklo_epi8(pv, zero), k), _mm_mullo_epi16(_mm_unpacklo_epi8(wv, zero), t));
        __m128i hi = _mm_add_epi16(
            _mm_mullo_epi16(_mm_unpackhi_epi8(pv, zero), k), _mm_mullo_epi16(_mm_unpackhi_epi8(wv, zero), t));
        lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, magic), 3);
        hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, magic), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < bytes; ++i)
        p[i] = static_cast<uint8_t>((keep * p[i] + take * w[i]) / 10u);
}

// Pixels equal to the key are left out: find the runs of other pixels and
// mix each run at once. Sixteen pixels (48 bytes) are tested together.
void blendRowKeyed(uint8_t* p, const uint8_t* w, int width, unsigned keep, unsigned take, uint32_t key)
{
    auto keyed = [&](int x) {
        const uint8_t* q = w + 3 * static_cast<ptrdiff_t>(x);
        return (q[0] | (q[1] << 8) | (uint32_t { q[2] } << 16)) == key;
    };
    int runStart = -1;
    auto flush = [&](int end) {
        if (runStart >= 0 && end > runStart)
            blendBytes(p + 3 * static_cast<ptrdiff_t>(runStart), w + 3 * static_cast<ptrdiff_t>(runStart),
                3 * static_cast<size_t>(end - runStart), keep, take);
        runStart = -1;
    };
#if defined(__SSE2__)
    uint8_t pattern[48];
    for (int i = 0; i < 48; ++i)
        pattern[i] = static_cast<uint8_t>(key >> (8 * (i % 3)));
    __m128i keyBytes[3];
    for (int i = 0; i < 3; ++i)
        keyBytes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16 * i));
    constexpr uint64_t kPixelStarts = 0x249249249249; // bit 3j for pixels j = 0..15
#endif
    int x = 0;
    while (x < width) {
#if defined(__SSE2__)
        if (x + 16 <= width) {
            const uint8_t* q = w + 3 * static_cast<ptrdiff_t>(x);
            uint64_t equal = 0;
            for (int i = 0; i < 3; ++i) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
                const auto m = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, keyBytes[i])));
                equal |= m << (16 * i);
            }
            const uint64_t keyedPixels = equal & (equal >> 1) & (equal >> 2) & kPixelStarts;
            if (keyedPixels == 0) {
                if (runStart < 0)
                    runStart = x;
                x += 16;
                continue;
            }
            if (keyedPixels == kPixelStarts) {
                flush(x);
                x += 16;
                continue;
            }
            // A mixed group: walk its pixels with the bits already found.
            for (int j = 0; j < 16; ++j, ++x) {
                if (keyedPixels & (uint64_t { 1 } << (3 * j)))
                    flush(x);
                else if (runStart < 0)
                    runStart = x;
            }
            continue;
        }
#endif
        if (keyed(x))
            flush(x);
        else if (runStart < 0)
            runStart = x;
        ++x;
    }
    flush(width);
}

// Each pixel mixed with its own weight take/10 x alpha/255, that is
// p = ((2550 - take * alpha) * p + take * alpha * w) div 2550. At alpha 255
// this is exactly the plain mix (both sides are 255 times it), at alpha 0 the
// picture is left alone.
void blendRowAlpha(
    uint8_t* p, const uint8_t* w, const uint8_t* alpha, int width, unsigned take, bool keyed, uint32_t key)
{
    for (int x = 0; x < width; ++x, p += 3, w += 3) {
        const unsigned a = alpha[x];
        if (a == 0 || (keyed && (w[0] | (w[1] << 8) | (uint32_t { w[2] } << 16)) == key))
            continue;
        const unsigned weight = take * a;
        const unsigned rest = 2550u - weight;
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>((rest * p[c] + weight * w[c]) / 2550u);
    }
}

// The watermark's rectangle (x0, y0, width, height) into the picture at
// (Column + x0, Row + y0); the caller has checked the bounds (a row above
// the picture raises from ScanLine before anything changes).
void blendRegion(TBitmap& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int x0, int y0, int width, int height, int MergeValue)
{
    if (MergeValue > 10 || MergeValue < 1)
        MergeValue = 10;
    const unsigned take = static_cast<unsigned>(MergeValue);
    const unsigned keep = 10u - take;
    const bool keyed = KeyColour != clNoColor;
    // The key as the three bytes of a pixel (blue, green, red) read little-endian.
    const uint32_t keyBGR = static_cast<uint32_t>(GetBValue(KeyColour)) | (GetGValue(KeyColour) << 8)
        | (static_cast<uint32_t>(GetRValue(KeyColour)) << 16);
    const int watermarkWidth = Watermark.Width();
    for (int y = y0; y < y0 + height; ++y) {
        uint8_t* p = Picture.ScanLine(Row + y) + 3 * static_cast<ptrdiff_t>(Column + x0);
        const uint8_t* w = Watermark.ScanLine(y) + 3 * static_cast<ptrdiff_t>(x0);
        if (Alpha != nullptr)
            blendRowAlpha(
                p, w, Alpha + static_cast<ptrdiff_t>(y) * watermarkWidth + x0, width, take, keyed, keyBGR);
        else if (keyed)
            blendRowKeyed(p, w, width, keep, take, keyBGR);
        else
            blendBytes(p, w, 3 * static_cast<size_t>(width), keep, take);
    }
}

} // namespace

void MergeWatermark(
    TBitmap* Picture, const TBitmap* Watermark, TColor KeyColour, int Column, int Row, int MergeValue)
{
    if (Picture == nullptr || Watermark == nullptr)
        return;
    if (Watermark->PixelFormat() != pf24bit || Picture->PixelFormat() != pf24bit)
        return;
    const int width = Watermark->Width();
    const int height = Watermark->Height();
    if (static_cast<int64_t>(Row) + height > Picture->Height())
        return;
    if (static_cast<int64_t>(Column) + width > Picture->Width())
        return;
    // Left of the left edge there is nothing to write into: refuse like the
    // right edge does. A negative Row still raises below, on its first row.
    if (Column < 0 && !(Row < 0 && height > 0))
        return;
    blendRegion(*Picture, *Watermark, nullptr, KeyColour, Column, Row, 0, 0, width, height, MergeValue);
}

void BlendWatermark(TBitmap& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue)
{
    if (Watermark.PixelFormat() != pf24bit || Picture.PixelFormat() != pf24bit)
        return;
    const int64_t x0 = std::max<int64_t>(0, -int64_t { Column });
    const int64_t y0 = std::max<int64_t>(0, -int64_t { Row });
    const int64_t x1 = std::min<int64_t>(Watermark.Width(), int64_t { Picture.Width() } - Column);
    const int64_t y1 = std::min<int64_t>(Watermark.Height(), int64_t { Picture.Height() } - Row);
    if (x1 <= x0 || y1 <= y0)
        return;
    blendRegion(Picture, Watermark, Alpha, KeyColour, Column, Row, static_cast<int>(x0), static_cast<int>(y0),
        static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), MergeValue);
}

void MakeBitmap24(TPicture& Picture)
{
    // An opaque bitmap (or a JPEG's decoded one) drawn at its own size onto
    // white gives its own pixels: take them over instead of drawing.
    TGraphic* graphic = Picture.Graphic();
    TBitmap* own = dynamic_cast<TBitmap*>(graphic);
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic))
        own = &jpeg->bitmap;
    if (own != nullptr && !own->Transparent() && own->Width() == graphic->Width()
        && own->Height() == graphic->Height()) {
        if (own == graphic && own->PixelFormat() == pf24bit)
            return;
        auto bitmap = std::make_unique<TBitmap>(std::move(*own));
        bitmap->SetPixelFormat(pf24bit);
        Picture.TakeGraphic(std::move(bitmap));
        return;
    }
    TPicture temporary;
    TBitmap& bitmap = temporary.Bitmap();
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(Picture.Width(), Picture.Height()); // white
    if (Picture.Graphic() != nullptr)
        bitmap.Canvas().Draw(0, 0, *Picture.Graphic());
    Picture.SetGraphic(nullptr);
    Picture.Bitmap() = std::move(bitmap);
}

bool MainPictureFits(int clientWidth, int clientHeight, const TBitmap& mainPicture)
{
    if (clientWidth < mainPicture.Width())
        return false;
    return clientHeight >= mainPicture.Height();
}
