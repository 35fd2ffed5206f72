// A JPEG stamped without recompressing what the stamp leaves alone: the
// file is decoded, the stamp drawn on the decoded picture, and only the
// blocks (MCUs) whose pixels changed are transformed and quantised again,
// with the file's own tables. Every other block keeps its coefficients as
// they were, so it decodes exactly as before.
#pragma once

#include "cli/Encoders.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class TBitmap;

// The colour sampling of a JPEG file (its first component's factors), or
// none when the bytes are not a JPEG header libjpeg reads.
std::optional<TChromaSampling> JpegSampling(std::span<const uint8_t> jpeg);

// stamp: draws on the picture as a viewer shows it (24-bit, orientation
// applied); the file keeps its stored frame and its orientation, so the
// stamp is seen where it was drawn. Gives the new file (with the input's
// JFIF density when keepDensity, without other markers), or none for a
// JPEG this cannot carry over block by block (CMYK); raises for a damaged file.
std::optional<std::vector<uint8_t>> StampJpegBlocks(std::span<const uint8_t> jpeg, int orientation,
    bool keepDensity, const std::function<void(TBitmap&)>& stamp);
