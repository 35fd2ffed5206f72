// The watermark made ready for one picture (resampled to the layout's size,
// its key colour turned into alpha when it is resampled) and stamped where
// the layout says, with the stamping core's blend and cross lines.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/SampleView.h"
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

// Blends the mark into the picture's colours as the layout says, then
// draws the cross lines (which need the whole picture). A mark at its own
// size, without alpha and inside the picture, gives the desktop program's
// bytes; at 16 bits, those bytes scaled (see BlendWatermark).
template <typename T>
void StampLaidOut(
    TSampleView<T> picture, const TReadyMark& mark, const TMarkLayout& layout, const TStampOptions& options);
extern template void StampLaidOut(
    TSampleView<uint8_t>, const TReadyMark&, const TMarkLayout&, const TStampOptions&);
extern template void StampLaidOut(
    TSampleView<uint16_t>, const TReadyMark&, const TMarkLayout&, const TStampOptions&);

// The same on a bitmap: a 32-bit one with alpha keeps its alpha as it
// was; any other becomes 24-bit.
void StampLaidOut(
    TBitmap& bitmap, const TReadyMark& mark, const TMarkLayout& layout, const TStampOptions& options);
