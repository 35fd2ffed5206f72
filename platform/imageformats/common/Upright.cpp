/*
 * Turns whole bitmaps between the stored and the upright frame. The output is walked in row order
 * and each output pixel is fetched from the stored place that lands there. Pixels of whole bytes
 * are copied by CopyUpright, smaller ones bit by bit. Upright and Stored share this walk, one with
 * the orientation itself and the other with its inverse.
 */
#include "platform/imageformats/common/Upright.h"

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

// Pixel x of a row of packed pixels of bpp (1, 2 or 4) bits, leftmost in the high bits.
uint8_t GetBits(const uint8_t* row, int x, int bpp)
{
    const size_t bit = static_cast<size_t>(x) * bpp;
    // With 4 bits a pixel, x = 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low half of
    // that byte.
    return static_cast<uint8_t>((row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1));
}

void PutBits(uint8_t* row, int x, int bpp, uint8_t v)
{
    const size_t bit = static_cast<size_t>(x) * bpp;
    const int shift = 8 - bpp - static_cast<int>(bit % 8);
    const uint8_t mask = static_cast<uint8_t>(((1u << bpp) - 1) << shift);
    // The mask keeps the neighbouring pixels that share this byte.
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

// out(x, y) = in(StoredPlace(x, y)), in a new bitmap made as TBitmap makes them.
TBitmap Transformed(const TBitmap& in, int orientation)
{
    const bool swaps = SwapsSides(orientation);
    TBitmap out;
    out.SetPixelFormat(in.PixelFormat());
    out.SetSize(swaps ? in.Height() : in.Width(), swaps ? in.Width() : in.Height());
    // The turned pixels are still indices, so they need the same table to show the same colours.
    if (IsIndexed(in.PixelFormat()))
        out.SetColorTable(in.ColorTable());
    TurnPixels(in, orientation, [&](int y) { return out.ScanLine(y); });
    return out;
}

} // namespace

void TurnPixels(const TBitmap& in, int orientation, const std::function<uint8_t*(int y)>& outRow)
{
    const int w = in.Width();
    const int h = in.Height();
    const int bpp = BitsPerPixel(in.PixelFormat());
    if (bpp >= 8) {
        CopyUpright(
            orientation, w, h, static_cast<size_t>(bpp / 8), [&](int y) { return in.ScanLine(y); }, outRow);
        return;
    }
    const bool swaps = SwapsSides(orientation);
    // Orientations that swap the sides turn a 5 by 3 picture into one 3 wide and 5 high.
    const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
    for (int y = 0; y < outHeight; ++y) {
        uint8_t* row = outRow(y);
        for (int x = 0; x < outWidth; ++x) {
            const TStoredPlace from = StoredPlace(orientation, w, h, x, y);
            PutBits(row, x, bpp, GetBits(in.ScanLine(from.Y), from.X, bpp));
        }
    }
}

int OrientationToApply(int declared, bool turnedWhenRead)
{
    // 1 means that nothing is left to turn.
    return turnedWhenRead ? 1 : ValidOrientation(declared);
}

TBitmap Upright(TBitmap stored, int orientation)
{
    return ValidOrientation(orientation) > 1 ? Transformed(stored, orientation) : std::move(stored);
}

TBitmap Stored(TBitmap upright, int orientation)
{
    return ValidOrientation(orientation) > 1 ? Transformed(upright, Inverse(orientation))
                                             : std::move(upright);
}
