// The EXIF orientation: how the stored pixels are turned or mirrored to be
// seen upright (1 upright, 2 mirrored left-right, 3 turned half round,
// 4 mirrored top-bottom, 5 mirrored along the main diagonal, 6 to be turned
// a quarter clockwise, 7 mirrored along the other diagonal, 8 to be turned
// a quarter anticlockwise).
#pragma once

class TBitmap;

// The picture as a viewer shows it (24- or 32-bit bitmaps).
TBitmap Upright(TBitmap stored, int orientation);
// Back into the stored frame: the exact inverse of Upright.
TBitmap Stored(TBitmap upright, int orientation);
