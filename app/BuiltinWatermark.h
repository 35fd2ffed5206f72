// The watermark the main window is designed with: 254 x 58 pixels, 24 bits,
// white top-left pixel; compiled in from resources/watermark.bmp.
#pragma once

#include "platform/graphics/Bitmap.h"

TBitmap BuiltinWatermark();
