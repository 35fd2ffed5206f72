// What every PNG reader and writer of the program shares: the file's
// signature and the Paeth predictor of its row filters.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

inline constexpr uint8_t kPngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

// Whether the bytes begin with the PNG signature.
inline bool StartsAsPng(std::span<const uint8_t> bytes)
{
    return bytes.size() >= sizeof kPngSignature
        && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// Of the byte to the left (a), above (b) and above-left (c), the one nearest
// a + b - c; ties go to a, then b.
inline uint8_t PngPaeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}
