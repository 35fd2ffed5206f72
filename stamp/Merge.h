// The keyed alpha blend and its two helpers.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"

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
// left out.
void BlendWatermark(TBitmap& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue);

// Whether the main picture is shown pixel for pixel in a client area of that size.
bool MainPictureFits(int clientWidth, int clientHeight, const TBitmap& mainPicture);
