// How much memory stamping a picture takes, known before it is decoded: the
// size its header declares, so that parallel jobs can share the memory.
#pragma once

#include "platform/imageformats/files/FileTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Width and height (each at most 65535) from the header of a PNG, JPEG, BMP,
// GIF or TIFF file; none for other types and for headers we cannot follow.
std::optional<std::pair<int, int>> DeclaredPictureSize(std::span<const uint8_t> file);

// The peak memory of stamping one input: the decoded 24-bit picture, once
// more for the encoded file, and a fixed amount; for WebP, HEIF and JPEG XL
// also what their decoding libraries hold. A type without a header we read
// counts four times its file's size as its picture.
int64_t StampMemory(const TInput& input, const std::vector<uint8_t>& standardInput);
