// The watermark the main window is designed with: 254 x 58 pixels, 24 bits,
// white top-left pixel; compiled in from app/resources/watermark.bmp. The desktop program and
// vellumstamp both start from it.
#pragma once

#include "platform/graphics/Bitmap.h"

TBitmap BuiltinWatermark();
