// TIFF pictures of 16 bits a sample (RGB or RGBA, in strips), read into and
// written from a 16-bit QImage, so their depth survives a stamp.
#pragma once

#include "platform/imageformats/files/Encoders.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Whether the file is such a TIFF.
bool IsDeepTiff(std::span<const uint8_t> file);
// The picture as stored (RGBX64 or, with alpha, RGBA64), and its orientation tag.
QImage DecodeDeepTiff(std::span<const uint8_t> file, int& orientation);
std::vector<uint8_t> EncodeDeepTiff(const QImage& image, const std::optional<TResolution>& resolution);
