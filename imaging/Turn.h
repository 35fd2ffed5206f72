// Quarter turns of a bitmap. The new bitmap has the source's pixel format
// and colour table; pixels move whole, whatever their size, and no row is
// read or written past its last pixel.
#pragma once

#include <memory>

class TBitmap;

// Counter-clockwise: source pixel (x, y) goes to (y, W - 1 - x).
std::unique_ptr<TBitmap> TurnBitmapLeft(const TBitmap& source);
// Clockwise: source pixel (x, y) goes to (H - 1 - y, x).
std::unique_ptr<TBitmap> TurnBitmapRight(const TBitmap& source);

namespace turn_detail
{
// The same turns without vector instructions, as CPUs without SSSE3 run them.
std::unique_ptr<TBitmap> TurnWithoutVectors(const TBitmap& source, bool left);
} // namespace turn_detail
