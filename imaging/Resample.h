// Separable two-pass resampling of 24-bit bitmaps with one of seven filter
// kernels: rows into a work bitmap of the target's width, then columns into
// the target. Weights come from per-column (per-row) contribution lists built
// once per pass; they are mirrored at the edges and never normalised.
//
// The arithmetic is fixed to the bit: kernels, scales and positions in 80-bit
// extended precision with the stated roundings to single, and every pixel sum
// rounded to single after each term. The passes may take faster routes only
// where those give the same bytes (see ResamplePasses.h).
#pragma once

#include "imaging/ResampleKernels.h"

#include <cstdint>

class TBitmap;

// Scales source to target's size (set by the caller) with filter row
// filterIndex (1..7). Both bitmaps become pf24bit; every target pixel is
// written. Raises "Source bitmap too small" for an empty source and
// "No resampling filter chosen" / "Unknown resampling filter (%d)" for rows
// without a kernel, each before anything is changed.
void ResampleBitmap(TBitmap& source, TBitmap& target, uint8_t filterIndex);
