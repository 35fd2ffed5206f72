// The vector routes of the resampler's passes (AVX2 with FMA). Only the
// functions below carry the target attribute, so nothing of it leaks into
// code shared with the rest of the program; callers check HaveVectorSums.
#include "imaging/ResamplePasses.h"

#include <cstring>
#include <immintrin.h>

#define VS_VECTOR __attribute__((target("avx2,fma")))

namespace resample_detail
{

namespace
{

VS_VECTOR inline __m256 Load8(const uint8_t* p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

VS_VECTOR inline __m256d Load4(const uint8_t* p)
{
    int32_t bytes;
    std::memcpy(&bytes, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

// Clamps to 0..255 and rounds half to even (the default rounding mode).
VS_VECTOR inline void StoreBytes(__m256 sums, uint8_t* out)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(sums, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i words = _mm256_cvtps_epi32(clamped);
    const __m128i halves
        = _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, halves));
}

// 8 * NV lanes, single-precision fused sums.
template <int NV>
VS_VECTOR void SingleChunk(
    std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride, uint8_t* out)
{
    __m256 acc[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v)
        acc[v] = _mm256_setzero_ps();
    for (const Contributor& c : list) {
        const uint8_t* row = in + c.pixel * stride;
        const __m256 w = _mm256_set1_ps(c.weight);
#pragma GCC unroll 16
        for (int v = 0; v < NV; ++v)
            acc[v] = _mm256_fmadd_ps(Load8(row + 8 * v), w, acc[v]);
    }
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v)
        StoreBytes(acc[v], out + 8 * v);
}

VS_VECTOR inline float SingleLane(std::span<const Contributor> list, const uint8_t* lane, ptrdiff_t stride)
{
    __m128 acc = _mm_setzero_ps();
    for (const Contributor& c : list)
        acc = _mm_fmadd_ss(_mm_set_ss(lane[c.pixel * stride]), _mm_set_ss(c.weight), acc);
    return _mm_cvtss_f32(acc);
}

// 4 * NV lanes, double sums rounded to single after each term; a lane whose
// double sum ever lands on a single tie is summed again the plain way.
template <int NV>
VS_VECTOR void CheckedChunk(
    std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride, uint8_t* out)
{
    const __m256i lowBits = _mm256_set1_epi64x(0x1FFFFFFF);
    const __m256i tieBits = _mm256_set1_epi64x(0x10000000);
    __m256d acc[NV];
    __m256i ties[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
        acc[v] = _mm256_setzero_pd();
        ties[v] = _mm256_setzero_si256();
    }
    for (const Contributor& c : list) {
        const uint8_t* row = in + c.pixel * stride;
        const __m256d w = _mm256_set1_pd(c.weight);
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            // The product is exact, so the fused form rounds just the sum.
            const __m256d sum = _mm256_fmadd_pd(Load4(row + 4 * v), w, acc[v]);
            ties[v] = _mm256_or_si256(
                ties[v], _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(sum), lowBits), tieBits));
            acc[v] = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
        }
    }
    for (int v = 0; v < NV; ++v) {
        alignas(16) float singles[4];
        _mm_store_ps(singles, _mm256_cvtpd_ps(acc[v]));
        const int tied = _mm256_movemask_pd(_mm256_castsi256_pd(ties[v]));
        for (int k = 0; k < 4; ++k) {
            const int l = 4 * v + k;
            out[l] = SumToByte((tied >> k) & 1 ? ExtendedLaneSum(list, in + l, stride) : singles[k]);
        }
    }
}

} // namespace

VS_VECTOR void SumLanesVector(TListSum how, std::span<const Contributor> list, const uint8_t* in,
    ptrdiff_t stride, int lanes, uint8_t* out)
{
    int l = 0;
    if (how == TListSum::Single) {
        // Twelve accumulators hide the latency of the fused adds.
        for (; l + 96 <= lanes; l += 96)
            SingleChunk<12>(list, in + l, stride, out + l);
        for (; l + 48 <= lanes; l += 48)
            SingleChunk<6>(list, in + l, stride, out + l);
        for (; l + 8 <= lanes; l += 8)
            SingleChunk<1>(list, in + l, stride, out + l);
        for (; l < lanes; ++l)
            out[l] = SumToByte(SingleLane(list, in + l, stride));
        return;
    }
    if (how == TListSum::Checked) {
        for (; l + 16 <= lanes; l += 16)
            CheckedChunk<4>(list, in + l, stride, out + l);
        for (; l + 4 <= lanes; l += 4)
            CheckedChunk<1>(list, in + l, stride, out + l);
    }
    // The rest, and lists whose sums could turn subnormal, the plain way.
    for (; l < lanes; ++l)
        out[l] = SumToByte(ExtendedLaneSum(list, in + l, stride));
}

namespace
{

// Turns a 16 x 16 block of bytes over its diagonal: a[r][c] becomes a[c][r].
VS_VECTOR __attribute__((always_inline)) inline void Transpose16(__m128i a[16])
{
    __m128i b[16];
    for (int i = 0; i < 8; ++i) { // bytes of row pairs
        b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) // pairs of row pairs
        for (int m = 0; m < 4; ++m) {
            a[8 * h + m] = _mm_unpacklo_epi16(b[8 * h + 2 * m], b[8 * h + 2 * m + 1]);
            a[8 * h + m + 4] = _mm_unpackhi_epi16(b[8 * h + 2 * m], b[8 * h + 2 * m + 1]);
        }
    for (int q = 0; q < 4; ++q) // quads of rows
        for (int n = 0; n < 2; ++n) {
            b[4 * q + n] = _mm_unpacklo_epi32(a[4 * q + 2 * n], a[4 * q + 2 * n + 1]);
            b[4 * q + n + 2] = _mm_unpackhi_epi32(a[4 * q + 2 * n], a[4 * q + 2 * n + 1]);
        }
    for (int e = 0; e < 8; ++e) { // the two halves of 16 rows, column pair e
        a[2 * e] = _mm_unpacklo_epi64(b[2 * e], b[2 * e + 1]);
        a[2 * e + 1] = _mm_unpackhi_epi64(b[2 * e], b[2 * e + 1]);
    }
}

} // namespace

VS_VECTOR void RowsToLanesVector(const uint8_t* const* rows, int bytes, uint8_t* lanes, int laneStride)
{
    int b = 0;
    for (; b + 16 <= bytes; b += 16) {
        __m128i a[16];
        for (int r = 0; r < 16; ++r)
            a[r] = rows[r] ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + b))
                           : _mm_setzero_si128();
        Transpose16(a);
        for (int j = 0; j < 16; ++j)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(lanes + static_cast<ptrdiff_t>(b + j) * laneStride), a[j]);
    }
    for (; b < bytes; ++b)
        for (int r = 0; r < 16; ++r)
            lanes[static_cast<ptrdiff_t>(b) * laneStride + r] = rows[r] ? rows[r][b] : 0;
}

VS_VECTOR void LanesToRowsVector(const uint8_t* lanes, int laneStride, uint8_t* const* rows, int bytes)
{
    int b = 0;
    for (; b + 16 <= bytes; b += 16) {
        __m128i a[16];
        for (int j = 0; j < 16; ++j)
            a[j] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(lanes + static_cast<ptrdiff_t>(b + j) * laneStride));
        Transpose16(a);
        for (int r = 0; r < 16; ++r)
            if (rows[r])
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r] + b), a[r]);
    }
    for (; b < bytes; ++b)
        for (int r = 0; r < 16; ++r)
            if (rows[r])
                rows[r][b] = lanes[static_cast<ptrdiff_t>(b) * laneStride + r];
}

} // namespace resample_detail
