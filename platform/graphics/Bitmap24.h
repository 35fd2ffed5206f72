// Pictures turned into the bitmaps the stamping and the writers work on:
// any graphic as a 24-bit bitmap, an icon as a 32-bit one with its alpha,
// and the alpha of a 32-bit bitmap, kept apart or drawn over white. Every
// part of both programs converts through these.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <cstdint>
#include <vector>

class TIcon;
class TPicture;

// Turns a picture into a 24-bit bitmap of the same size, as drawn on white.
// An opaque bitmap or JPEG hands its own
// pixels over; one already 24-bit costs nothing.
void MakeBitmap24(TPicture& picture);
// The same, the bitmap taken out of the picture (which is left empty), so a
// large picture is held once.
TBitmap TakeBitmap24(TPicture& picture);

// Whether a 32-bit bitmap's fourth bytes are alpha: some are not 255 and
// some are not 0. All 0 (unused, as many writers leave them) or all 255
// mean an opaque picture.
bool HasAlpha(const TBitmap& bitmap);
// The alpha plane of a 32-bit bitmap (one byte a pixel, rows of Width
// bytes), or empty when it has no alpha (above) or another depth.
std::vector<uint8_t> AlphaPlane(const TBitmap& bitmap);

// An icon's image as a 32-bit bitmap, its alpha kept (drawing it would lay
// it on a ground colour).
TBitmap IconBitmap(const TIcon& icon);

// A 32-bit bitmap with alpha is drawn over white into a 24-bit one; any
// other picture stays as it is.
void DrawAlphaOverWhite(TPicture& picture);
