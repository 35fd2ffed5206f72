#include "platform/graphics/SampleView.h"

#include "platform/graphics/Bitmap.h"

TSampleView<uint8_t> BitmapSamples(TBitmap& bitmap)
{
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return {};
    return { bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), bitmap.PixelFormat() == pf32bit ? 4 : 3,
        bitmap.ScanLineDistance(), 2 };
}
