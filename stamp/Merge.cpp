#include "stamp/Merge.h"

#include "platform/graphics/Canvas.h"
#include "platform/graphics/OtherGraphics.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include "stamp/MixBytes.h"

#include <emmintrin.h>
#endif
#include "stamp/MergeAvx2.h"

namespace
{

#if defined(__SSE2__)
VS_MIX_LANES(TSse2, __m128i, _mm, si128);
#endif
#if defined(VS_HAVE_AVX2_MIX)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The watermark pixel's three bytes (blue, green, red) read little-endian.
inline uint32_t pixelKey(const uint8_t* w)
{
    return w[0] | (w[1] << 8) | (uint32_t { w[2] } << 16);
}

// Mixes a run of bytes: p = (keep * p + take * w) div 10, the widest vectors
// the processor has first, then byte by byte.
void blendBytes(uint8_t* p, const uint8_t* w, size_t bytes, unsigned keep, unsigned take)
{
    size_t i = 0;
#if defined(VS_HAVE_AVX2_MIX)
    if (kHasAvx2)
        i = MixBytesAvx2(p, w, bytes, keep, take);
#endif
#if defined(__SSE2__)
    i += MixVectors<TSse2>(p + i, w + i, bytes - i, keep, take);
#endif
    for (; i < bytes; ++i)
        p[i] = static_cast<uint8_t>((keep * p[i] + take * w[i]) / 10u);
}

#if defined(__SSE2__)
// One byte of the mask for each of the 16 bits of `bits`: 0xFF where it is set.
inline __m128i byteMask(unsigned bits)
{
    const auto spread = [](unsigned byte) { return static_cast<long long>(byte * 0x0101010101010101ULL); };
    const __m128i select = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const __m128i v = _mm_set_epi64x(spread((bits >> 8) & 0xFF), spread(bits & 0xFF));
    return _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
}
#endif

// Pixels equal to the key are left out. Groups of pixels (16 with SSE2, 32
// with AVX2) go at once without a branch: all of them are mixed, and the
// keyed ones are put back from a mask made of the compare bits.
void blendRowKeyed(uint8_t* p, const uint8_t* w, int width, unsigned keep, unsigned take, uint32_t key)
{
    int x = 0;
#if defined(VS_HAVE_AVX2_MIX)
    if (kHasAvx2)
        x = MixKeyedAvx2(p, w, width, keep, take, key);
#endif
#if defined(__SSE2__)
    uint8_t pattern[48];
    for (int i = 0; i < 48; ++i)
        pattern[i] = static_cast<uint8_t>(key >> (8 * (i % 3)));
    __m128i keyBytes[3];
    for (int i = 0; i < 3; ++i)
        keyBytes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16 * i));
    constexpr uint64_t kPixelStarts = 0x249249249249; // bit 3j for pixels j = 0..15
    const TMixer<TSse2> mix(keep, take);
    for (; x + 16 <= width; x += 16) { // 16-pixel groups, where AVX2 is missing or for the rest
        uint8_t* q = p + 3 * static_cast<ptrdiff_t>(x);
        const uint8_t* v = w + 3 * static_cast<ptrdiff_t>(x);
        __m128i pv[3], wv[3];
        uint64_t equal = 0;
        for (int i = 0; i < 3; ++i) {
            pv[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
            wv[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * i));
            equal |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(wv[i], keyBytes[i]))) << (16 * i);
        }
        // A pixel is keyed when all three of its bytes match; its three bytes keep the picture's.
        const uint64_t keyedPixels = equal & (equal >> 1) & (equal >> 2) & kPixelStarts;
        const uint64_t keptBytes = keyedPixels | (keyedPixels << 1) | (keyedPixels << 2);
        for (int i = 0; i < 3; ++i) {
            const __m128i kept = byteMask(static_cast<unsigned>(keptBytes >> (16 * i)) & 0xFFFF);
            const __m128i mixed = mix(pv[i], wv[i]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16 * i),
                _mm_or_si128(_mm_and_si128(kept, pv[i]), _mm_andnot_si128(kept, mixed)));
        }
    }
#endif
    for (; x < width; ++x) {
        const uint8_t* q = w + 3 * static_cast<ptrdiff_t>(x);
        if (pixelKey(q) != key)
            blendBytes(p + 3 * static_cast<ptrdiff_t>(x), q, 3, keep, take);
    }
}

// Each pixel mixed with its own weight take/10 x alpha/255, that is
// p = ((2550 - take * alpha) * p + take * alpha * w) div 2550, w widened to
// the sample (x 1 or x 257). At alpha 255 this is exactly the plain mix
// (both sides are 255 times it), at alpha 0 the picture is left alone.
// Without an alpha plane every pixel has alpha 255. Red is where red lies
// in a picture pixel; the watermark's are blue, green, red.
template <typename T, int Red>
void blendRowWeighted(T* p, int channels, const uint8_t* w, const uint8_t* alpha, int width, unsigned take,
    bool keyed, uint32_t key)
{
    constexpr unsigned kWiden = std::numeric_limits<T>::max() / 255u;
    for (int x = 0; x < width; ++x, p += channels, w += 3) {
        const unsigned a = alpha != nullptr ? alpha[x] : 255u;
        if (a == 0 || (keyed && pixelKey(w) == key))
            continue;
        const unsigned weight = take * a;
        const unsigned rest = 2550u - weight;
        const auto mix = [&](T& sample, uint8_t mark) {
            sample = static_cast<T>((rest * sample + weight * kWiden * mark) / 2550u);
        };
        mix(p[2 - Red], w[0]);
        mix(p[1], w[1]);
        mix(p[Red], w[2]);
    }
}

// The watermark's rectangle (x0, y0, width, height) into the picture at
// (Column + x0, Row + y0); the caller has checked the bounds.
template <typename T>
void blendRegion(const TSampleView<T>& Picture, const TBitmap& Watermark, const uint8_t* Alpha,
    TColor KeyColour, int Column, int Row, int x0, int y0, int width, int height, int MergeValue)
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
        T* p = Picture.Row(Row + y) + static_cast<ptrdiff_t>(Column + x0) * Picture.Channels;
        const uint8_t* w = Watermark.ScanLine(y) + 3 * static_cast<ptrdiff_t>(x0);
        const uint8_t* alpha
            = Alpha != nullptr ? Alpha + static_cast<ptrdiff_t>(y) * watermarkWidth + x0 : nullptr;
        if constexpr (std::is_same_v<T, uint8_t>) {
            // Bytes in the watermark's own order, three a pixel, mix as one run.
            if (Picture.Red == 2 && Picture.Channels == 3 && alpha == nullptr) {
                if (keyed)
                    blendRowKeyed(p, w, width, keep, take, keyBGR);
                else
                    blendBytes(p, w, 3 * static_cast<size_t>(width), keep, take);
                continue;
            }
        }
        if (Picture.Red == 2)
            blendRowWeighted<T, 2>(p, Picture.Channels, w, alpha, width, take, keyed, keyBGR);
        else
            blendRowWeighted<T, 0>(p, Picture.Channels, w, alpha, width, take, keyed, keyBGR);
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
    if (Row < 0 && height > 0)
        (void)Picture->ScanLine(Row); // raises "Scan line index out of range" before any pixel changes
    // Left of the left edge there is nothing to write into: refuse like the right edge does.
    if (Column < 0)
        return;
    blendRegion(BitmapSamples(*Picture), *Watermark, nullptr, KeyColour, Column, Row, 0, 0, width, height,
        MergeValue);
}

template <typename T>
void BlendWatermark(TSampleView<T> Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue)
{
    if (Watermark.PixelFormat() != pf24bit)
        return;
    const int64_t x0 = std::max<int64_t>(0, -int64_t { Column });
    const int64_t y0 = std::max<int64_t>(0, -int64_t { Row });
    const int64_t x1 = std::min<int64_t>(Watermark.Width(), int64_t { Picture.Width } - Column);
    const int64_t y1 = std::min<int64_t>(Watermark.Height(), int64_t { Picture.Height } - Row);
    if (x1 <= x0 || y1 <= y0)
        return;
    blendRegion(Picture, Watermark, Alpha, KeyColour, Column, Row, static_cast<int>(x0), static_cast<int>(y0),
        static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), MergeValue);
}

template void BlendWatermark(TSampleView<uint8_t>, const TBitmap&, const uint8_t*, TColor, int, int, int);
template void BlendWatermark(TSampleView<uint16_t>, const TBitmap&, const uint8_t*, TColor, int, int, int);

void BlendWatermark(TBitmap& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue)
{
    if (Picture.PixelFormat() == pf24bit)
        BlendWatermark(BitmapSamples(Picture), Watermark, Alpha, KeyColour, Column, Row, MergeValue);
}

bool MainPictureFits(int clientWidth, int clientHeight, const TBitmap& mainPicture)
{
    if (clientWidth < mainPicture.Width())
        return false;
    return clientHeight >= mainPicture.Height();
}
