// The two passes of the resampler and the ways they may form their sums.
//
// The rules: each sum starts at 0 and, term by term, becomes
// round_single(round_extended(sum + byte * weight)); the byte is then the sum
// clamped to 0..255 and rounded half to even. The plain way does exactly that
// in long double. Two faster ways give the same singles:
//
// - Single: one fused multiply-add in single precision, round_single(sum +
//   byte * weight) rounded once. The two differ only when round_extended lands
//   exactly on a tie of the single grid that the exact value misses, that is
//   when the exact value lies within 2^-64 of the result from such a tie. All
//   terms and partial sums are multiples of the smallest weight's single
//   quantum (at least minWeight * 2^-24), and results stay below
//   256 * sum|weight|, so a list whose smallest |weight| is at least 2^-30 of
//   its sum of |weight| can never come that close. Such lists take this way.
// - Checked: the sum in double (the product is exact in 53 bits), then to
//   single. round_double and round_extended keep the exact value on the same
//   side of every single tie unless round_double lands on a tie; such rare
//   sums are recomputed the plain way. Lists whose weights could bring a sum
//   into the subnormal singles, where that tie test does not hold, are summed
//   the plain way throughout.
//
// The passes see their samples as lanes: independent streams that share one
// contribution list. In the vertical pass every byte of a work row is a lane;
// the horizontal pass first turns blocks of source rows over (16 x 16 bytes at
// a time) so that the bytes of one source pixel in every row of the block lie
// side by side, and then sums them in the same way.
#pragma once

#include "imaging/ResampleKernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

class TBitmap;

enum class TSumMode : uint8_t {
    Auto, // the fastest exact way for each list (vector instructions when the CPU has them)
    Checked, // never the single-precision shortcut
    Portable, // no vector instructions: Checked in plain C++
    Reference, // the plain way everywhere, with the passes written as the rules read
    Single, // the single-precision shortcut for every list, even where it is not exact (tests only)
};

// ResampleBitmap with a chosen way of summing; every mode but Single gives the same bytes.
void ResampleBitmapWith(TBitmap& source, TBitmap& target, uint8_t filterIndex, TSumMode mode);

// One pass over `lanes` independent streams of samples: for target i,
// out[i * outStride + l] = byte(sum over list i of in[pixel * inStride + l] * weight).
void ResampleLanes(const TContributions& lists, const uint8_t* in, ptrdiff_t inStride, int lanes,
    uint8_t* out, ptrdiff_t outStride, TSumMode mode);

// Whether this CPU runs the vector routes (AVX2 with FMA).
bool HaveVectorSums();

namespace resample_detail
{

enum class TListSum : uint8_t { Single, Checked, Extended };

// The fastest exact way to sum one list (see above).
TListSum ClassifyList(std::span<const Contributor> list);

// Clamps to 0..255, then rounds half to even.
inline uint8_t SumToByte(float sum)
{
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return static_cast<uint8_t>(std::nearbyint(sum));
}

// One lane summed the plain way (lane points at its first sample).
float ExtendedLaneSum(std::span<const Contributor> list, const uint8_t* lane, ptrdiff_t stride);

// Sums one list over lanes [0, lanes) of `in`, writing `lanes` bytes to out.
void SumLanesPortable(TListSum how, std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride,
    int lanes, uint8_t* out);
void SumLanesVector(TListSum how, std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride,
    int lanes, uint8_t* out);

// 16 x 16 blocks of bytes turned over: byte b of rows[r] <-> lanes[b * laneStride + r].
// rows[r] may be null for a missing row (read as zeros, never written).
void RowsToLanesVector(const uint8_t* const* rows, int bytes, uint8_t* lanes, int laneStride);
void LanesToRowsVector(const uint8_t* lanes, int laneStride, uint8_t* const* rows, int bytes);

} // namespace resample_detail
