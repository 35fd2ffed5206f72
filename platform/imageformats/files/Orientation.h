// Whole bitmaps turned between the stored frame and the upright one, by the
// EXIF orientation (platform/graphics/Orientation.h).
#pragma once

class TBitmap;

// The picture as a viewer shows it (24- or 32-bit bitmaps).
TBitmap Upright(TBitmap stored, int orientation);
// Back into the stored frame: the exact inverse of Upright.
TBitmap Stored(TBitmap upright, int orientation);
