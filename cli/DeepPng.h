// PNG pictures of 16 bits a sample, stamped and written at 16 bits (with
// their alpha), through Qt's PNG support, which keeps the depth.
#pragma once

#include "cli/Encoders.h"
#include "cli/JpegBlocks.h"
#include "stamp/Blend16.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Whether the file is a PNG of 16-bit colour samples (RGB or RGBA).
bool IsDeepPng(std::span<const uint8_t> file);

// Decodes, turns upright, lets `reach` place the mark on the upright size
// and `draw` stamp the samples, and encodes a 16-bit PNG again (with this
// resolution). Raises for a damaged file.
std::vector<uint8_t> StampDeepPng(std::span<const uint8_t> file, int orientation,
    const std::optional<TResolution>& resolution, const std::function<void(int width, int height)>& reach,
    const std::function<void(TDeepPixels&)>& draw);
