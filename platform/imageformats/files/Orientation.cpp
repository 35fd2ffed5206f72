/*
 * Turns whole bitmaps from the stored frame to the upright one and back. Both directions share one
 * transform, and going back uses the inverse orientation. Orientations outside 2 to 8 hand the
 * bitmap through without copying its pixels.
 */
#include "platform/imageformats/files/Orientation.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Orientation.h"

#include <utility>

namespace
{

// Orientations 6 and 8 undo each other; every other one undoes itself.
int Inverse(int orientation)
{
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

// out(x, y) = in(StoredPlace(x, y)).
TBitmap Transformed(const TBitmap& in, int orientation)
{
    const int w = in.Width();
    const int h = in.Height();
    // Orientations 5 to 8 exchange the sides: 4000 x 3000 stored with orientation 6 becomes 3000 x
    // 4000.
    const bool swaps = orientation >= 5 && orientation <= 8;
    TBitmap out;
    out.SetPixelFormat(in.PixelFormat());
    out.SetSize(swaps ? h : w, swaps ? w : h);
    CopyUpright(
        orientation, w, h, in.PixelFormat() == pf32bit ? 4 : 3, [&](int y) { return in.ScanLine(y); },
        [&](int y) { return out.ScanLine(y); });
    return out;
}

} // namespace

TBitmap Upright(TBitmap stored, int orientation)
{
    return orientation > 1 && orientation <= 8 ? Transformed(stored, orientation) : std::move(stored);
}

TBitmap Stored(TBitmap upright, int orientation)
{
    return orientation > 1 && orientation <= 8 ? Transformed(upright, Inverse(orientation))
                                               : std::move(upright);
}
