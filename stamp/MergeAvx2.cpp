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
#endif
