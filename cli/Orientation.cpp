#include "cli/Orientation.h"

#include "platform/graphics/Bitmap.h"

#include <cstring>
#include <utility>

namespace
{

// Orientations 6 and 8 undo each other; every other one undoes itself.
int Inverse(int orientation)
{
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

// out(x, y) = in(sx, sy), with (sx, sy) from the orientation.
TBitmap Transformed(const TBitmap& in, int orientation)
{
    const int w = in.Width();
    const int h = in.Height();
    const bool swaps = orientation >= 5 && orientation <= 8;
    TBitmap out;
    out.SetPixelFormat(in.PixelFormat());
    out.SetSize(swaps ? h : w, swaps ? w : h);
    const size_t size = in.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < out.Height(); ++y) {
        uint8_t* row = out.ScanLine(y);
        for (int x = 0; x < out.Width(); ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            std::memcpy(row + size * x, in.ScanLine(sy) + size * sx, size);
        }
    }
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
