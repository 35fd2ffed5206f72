// The keyed alpha blend of Merge.h on 16-bit samples: the 24-bit
// watermark's values scaled to 16 bits (x 257), the same weights and the
// same rounding down, so an 8-bit picture widened by 257 gets the 8-bit
// result widened by 257 wherever that is exact.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/DeepPixels.h"

#include <cstddef>
#include <cstdint>

// As BlendWatermark: the part of Watermark inside the picture, with its
// top-left pixel at (Column, Row). Each channel becomes
// ((2550 - MergeValue x alpha) x picture + MergeValue x alpha x 257 x watermark)
// div 2550, alpha 255 where there is no Alpha plane; pixels equal to
// KeyColour are left out.
void BlendWatermark16(TDeepPixels& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue);
