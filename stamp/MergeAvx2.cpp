// The mix 32 bytes at a time, for processors that have AVX2. This file alone
// is compiled for AVX2; Merge.cpp calls it only after asking the processor.
#include "stamp/MergeAvx2.h"

#if defined(__AVX2__)
#include "stamp/MixBytes.h"

#include <immintrin.h>

namespace
{
VS_MIX_LANES(TAvx2, __m256i, _mm256, si256);
} // namespace

size_t MixBytesAvx2(uint8_t* p, const uint8_t* w, size_t bytes, unsigned keep, unsigned take)
{
    return MixVectors<TAvx2>(p, w, bytes, keep, take);
}

int MixKeyedAvx2(uint8_t* p, const uint8_t* w, int width, unsigned keep, unsigned take, uint32_t key)
{
    uint8_t pattern[96];
    for (int i = 0; i < 96; ++i)
        pattern[i] = static_cast<uint8_t>(key >> (8 * (i % 3)));
    __m256i keyBytes[3];
    for (int i = 0; i < 3; ++i)
        keyBytes[i] = TAvx2::Load(pattern + 32 * i);
    // Byte k of a vector tests bit k of a 32-bit mask: broadcast the mask's
    // byte k / 8 into it, keep bit k % 8, compare.
    const __m256i spread = _mm256_setr_epi8(
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const TMixer<TAvx2> mix(keep, take);
    auto maskOf = [&](uint32_t bits) {
        return _mm256_cmpeq_epi8(
            _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread), bit),
            bit);
    };
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        uint8_t* q = p + 3 * static_cast<ptrdiff_t>(x);
        const uint8_t* v = w + 3 * static_cast<ptrdiff_t>(x);
        const __m256i p0 = TAvx2::Load(q), p1 = TAvx2::Load(q + 32), p2 = TAvx2::Load(q + 64);
        const __m256i w0 = TAvx2::Load(v), w1 = TAvx2::Load(v + 32), w2 = TAvx2::Load(v + 64);
        auto equal = [&](__m256i wv, __m256i k) {
            return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(wv, k)));
        };
        // The 96 compare bits as bytes 0-63 (lo) and 64-95 (hi); pixel j starts at bit 3j.
        const uint64_t lo = equal(w0, keyBytes[0]) | (uint64_t { equal(w1, keyBytes[1]) } << 32);
        const uint64_t hi = equal(w2, keyBytes[2]);
        const uint64_t keyedLo
            = lo & ((lo >> 1) | (hi << 63)) & ((lo >> 2) | (hi << 62)) & 0x9249249249249249u;
        const uint64_t keyedHi = hi & (hi >> 1) & (hi >> 2) & 0x24924924u;
        const uint64_t keptLo = keyedLo | (keyedLo << 1) | (keyedLo << 2);
        const uint64_t keptHi = keyedHi | (keyedHi << 1) | (keyedHi << 2) | (keyedLo >> 63) | (keyedLo >> 62);
        TAvx2::Store(q, _mm256_blendv_epi8(mix(p0, w0), p0, maskOf(static_cast<uint32_t>(keptLo))));
        TAvx2::Store(
            q + 32, _mm256_blendv_epi8(mix(p1, w1), p1, maskOf(static_cast<uint32_t>(keptLo >> 32))));
        TAvx2::Store(q + 64, _mm256_blendv_epi8(mix(p2, w2), p2, maskOf(static_cast<uint32_t>(keptHi))));
    }
    return x;
}
#endif
