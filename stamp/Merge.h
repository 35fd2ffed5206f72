// The keyed alpha blend and its two helpers.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/SampleView.h"

// Merges Watermark into Picture with its top-left pixel at (Column, Row):
// each channel becomes ((10 - MergeValue) * picture + MergeValue * watermark)
// div 10, except where the watermark pixel equals KeyColour (bits 24-31
// ignored; -1 keys nothing out). Both bitmaps must be 24-bit. A watermark
// reaching past the right or bottom edge, or starting left of the left edge,
// leaves the picture unchanged; one starting above the top edge raises
// "Scan line index out of range" before any pixel changes. A merge value
// outside 1..10 replaces the picture's bytes (10).
void MergeWatermark(
    TBitmap* Picture, const TBitmap* Watermark, TColor KeyColour, int Column, int Row, int MergeValue);

// The same mix for a watermark that may lie partly outside the picture
// (only the part inside is mixed) and may carry an alpha plane: Alpha holds
// one byte per watermark pixel, rows of Width bytes, or is null for an
// opaque watermark. A pixel's weight is MergeValue/10 x alpha/255, rounded
// down like the plain mix: alpha 255 gives the plain mix's bytes, alpha 0
// leaves the picture's pixel as it was. Pixels equal to KeyColour are still
// left out. On 16-bit samples the watermark's bytes count x 257, so each
// channel becomes ((2550 - MergeValue x alpha) x picture + MergeValue x
// alpha x 257 x watermark) div 2550: an 8-bit picture widened by 257 gets
// the 8-bit result widened by 257 wherever that is exact. A fourth channel
// is left alone.
template <typename T>
void BlendWatermark(TSampleView<T> Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue);
extern template void BlendWatermark(
    TSampleView<uint8_t>, const TBitmap&, const uint8_t*, TColor, int, int, int);
extern template void BlendWatermark(
    TSampleView<uint16_t>, const TBitmap&, const uint8_t*, TColor, int, int, int);

// The same on a 24-bit bitmap (any other is left alone).
void BlendWatermark(TBitmap& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue);

// Whether the main picture is shown pixel for pixel in a client area of that size.
bool MainPictureFits(int clientWidth, int clientHeight, const TBitmap& mainPicture);
