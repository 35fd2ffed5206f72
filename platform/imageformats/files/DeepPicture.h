// Pictures of 16 bits a sample (PNG, TIFF; HEIF and AVIF of 10 and 12 bits
// scaled to 16), stamped and written at 16 bits with their alpha: PNG
// through the common PNG reader and writer, TIFF through libtiff.
#pragma once

#include "platform/graphics/SampleView.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/JpegBlocks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Whether the file is a PNG or TIFF of 16-bit samples (RGB or grey, with or
// without alpha), or a HEIF of more than 8. Grey pictures are stamped and
// written as RGB.
bool IsDeepPicture(std::span<const uint8_t> file);

// Decodes, turns upright (a PNG by `orientation`, a TIFF by its own tag, a
// HEIF by its library),
// lets `reach` place the mark on the upright size and `draw` stamp the
// samples, and encodes a 16-bit PNG or TIFF (with this resolution). Raises
// for a damaged file.
std::vector<uint8_t> StampDeepPicture(std::span<const uint8_t> file, TOutputFormat format, int orientation,
    const std::optional<TResolution>& resolution, const std::function<void(int width, int height)>& reach,
    const std::function<void(TDeepPixels&)>& draw);
