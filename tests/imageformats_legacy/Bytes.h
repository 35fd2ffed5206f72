// The legacy reader tests build their fixtures with the reader tests' byte
// builder.
#pragma once

#include "imageformats/ReaderTestSupport.h"

namespace legacy_testing
{

using readertest::Bytes;

// Colour of pixel (x, y) as 0x00BBGGRR.
inline TColor At(const TBitmap& b, int x, int y)
{
    return b.GetPixel(x, y);
}

} // namespace legacy_testing
