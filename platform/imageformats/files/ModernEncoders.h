// The encoders of the newer output types: WebP (libwebp), AVIF (libavif)
// and JPEG XL (libjxl). Each takes a pf24bit bitmap, or a pf32bit one whose
// fourth byte is (straight) alpha, and gives the whole file. `quality` runs
// from 1 to 100 as for JPEG; settings.Lossless keeps every sample. Each
// puts the metadata in the settings (EXIF, XMP, colour profile) into the
// file itself.
#pragma once

#include "platform/imageformats/files/Encoders.h"

#include <cstdint>
#include <vector>

std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap, int quality, const TEncodeSettings& settings);
std::vector<uint8_t> EncodeAvif(const TBitmap& bitmap, int quality, const TEncodeSettings& settings);
std::vector<uint8_t> EncodeJxl(const TBitmap& bitmap, int quality, const TEncodeSettings& settings);

// The AV1 quantiser for a quality: 100 gives 0 (the finest), 1 gives 62;
// libavif's own mapping from its version 1.0.
int AvifQuantizer(int quality);
// The JPEG XL distance (0.1 to 25, in just-noticeable differences) for a
// quality, as cjxl maps its --quality.
float JxlDistance(int quality);
