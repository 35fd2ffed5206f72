// Which orientation decoded pixels still need, and whole bitmaps turned
// between the stored frame and the upright one by it (the EXIF and TIFF
// orientation, platform/graphics/Orientation.h).
#pragma once

#include <cstdint>
#include <functional>

class TBitmap;

// The orientation a file's decoded pixels still need. Its EXIF orientation
// (the TIFF tag of the same number in a TIFF file) is the one rule; it is
// applied once: not again when the reader or the format's library has
// turned the pixels while decoding (TIFF by that tag, HEIF and JPEG XL by
// their own properties, which then win over EXIF).
int OrientationToApply(int declared, bool turnedWhenRead);

// Writes `in` turned by orientation (2 to 8) into rows of the turned size
// and in's pixel format, any depth, reached through outRow; the bytes
// after a row's last pixel are left as the caller made them.
void TurnPixels(const TBitmap& in, int orientation, const std::function<uint8_t*(int y)>& outRow);

// The picture as a viewer shows it (a bitmap of any pixel format; an indexed
// one keeps its colour table). Orientations not from 2 to 8 leave it as it is.
TBitmap Upright(TBitmap stored, int orientation);
// Back into the stored frame: the exact inverse of Upright.
TBitmap Stored(TBitmap upright, int orientation);
