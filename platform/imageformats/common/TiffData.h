// Whether the strips or tiles of an open TIFF can hold the image it
// declares, checked before any buffer of its size is allocated.
#pragma once

#include <cstdint>

#include <tiffio.h>

// Raises the TIFF reader's error ("TIFF image is not valid: ...") when a
// strip or tile lies past the end of a file of fileSize bytes, or when the
// image's decoded samples are more than its compressed bytes can give.
// Bytes that several strips or tiles share count once.
void CheckTiffData(TIFF* tif, uint64_t fileSize);
