// The watermark made ready for one picture (resampled to the layout's size,
// its key colour turned into alpha when it is resampled) and stamped where
// the layout says, with the stamping core's blend and cross lines.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "stamp/Blend16.h"
#include "stamp/MarkLayout.h"
#include "stamp/Stamp.h"

#include <cstdint>
#include <vector>

struct TStampWatermark;

struct TReadyMark {
    TBitmap Colour; // 24-bit
    std::vector<uint8_t> Alpha; // empty: opaque
    TColor Key = clNoColor;
};

// filter: the resampling filter's index in the filter table, used only when
// the size changes (raises when it names no filter).
TReadyMark ReadyMark(
    const TStampWatermark& watermark, const TStampOptions& options, int width, int height, int filter);

// Blends the mark into a 24-bit picture, or the colours of a 32-bit one
// (its alpha stays as it was), as the layout says, then draws the cross
// lines (which need the whole picture). A mark at its own size, without alpha and inside the
// picture, gives the desktop program's bytes.
void StampLaidOut(
    TBitmap& bitmap, const TReadyMark& mark, const TMarkLayout& layout, const TStampOptions& options);

// The same on 16-bit samples: the blend scaled to 16 bits, the cross lines
// in their grey widened to 16 bits.
void StampLaidOut16(
    TDeepPixels& picture, const TReadyMark& mark, const TMarkLayout& layout, const TStampOptions& options);
