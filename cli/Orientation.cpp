/*
 * Turns bitmaps between the frame a file stores and the frame a viewer shows. Both directions use
 * one routine that fills each output pixel from its place in the input; going back simply runs it
 * with the inverse orientation.
 */
#include "cli/Orientation.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Orientation.h"

#include <cstring>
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
    // Orientations 5 to 8 exchange the axes, so a 300 x 200 input gives a 200 x 300 output.
    const bool swaps = orientation >= 5 && orientation <= 8;
    TBitmap out;
    out.SetPixelFormat(in.PixelFormat());
    out.SetSize(swaps ? h : w, swaps ? w : h);
    const size_t size = in.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < out.Height(); ++y) {
        uint8_t* row = out.ScanLine(y);
        for (int x = 0; x < out.Width(); ++x) {
            const TStoredPlace from = StoredPlace(orientation, w, h, x, y);
            std::memcpy(row + size * x, in.ScanLine(from.Y) + size * from.X, size);
        }
    }
    return out;
}

} // namespace

TBitmap Upright(TBitmap stored, int orientation)
{
    // Orientation 1 and values outside 1 to 8 hand the bitmap back unchanged.
    return orientation > 1 && orientation <= 8 ? Transformed(stored, orientation) : std::move(stored);
}

TBitmap Stored(TBitmap upright, int orientation)
{
    return orientation > 1 && orientation <= 8 ? Transformed(upright, Inverse(orientation))
                                               : std::move(upright);
}
