/*
 * Exposes a bitmap's own rows as a sample view, so drawing through it changes the bitmap.
 */
#include "platform/graphics/SampleView.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

TSampleView<uint8_t> BitmapSamples(TBitmap& bitmap)
{
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    if (bits < 24)
        throw EInvalidGraphicOperation("only 24- and 32-bit bitmaps are stamped in place");
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return {};
    // 24 bits give 3 channels, 32 give 4.
    return { bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), bits / 8, bitmap.ScanLineDistance(), 2 };
}
