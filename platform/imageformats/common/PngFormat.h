// What every PNG reader and writer of the program shares: the file's
// signature, its header and the Paeth predictor of its row filters.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

inline constexpr uint8_t kPngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

// Whether the bytes begin with the PNG signature.
inline bool StartsAsPng(std::span<const uint8_t> bytes)
{
    return bytes.size() >= sizeof kPngSignature
        && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The fields of the IHDR chunk, which comes first after the signature.
struct TPngHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    int Compression = 0;
    int Filter = 0;
    int Interlace = 0;
};

// The header of a file that starts as a PNG with an IHDR chunk of the
// right length; the chunk's CRC is left to the readers' chunk walks.
inline std::optional<TPngHeader> ReadPngHeader(std::span<const uint8_t> file)
{
    constexpr size_t kChunk = sizeof kPngSignature; // the IHDR chunk: length, type, 13 bytes
    if (!StartsAsPng(file) || file.size() < kChunk + 8 + 13
        || std::memcmp(file.data() + kChunk, "\0\0\0\x0dIHDR", 8) != 0)
        return std::nullopt;
    const uint8_t* body = file.data() + kChunk + 8;
    const auto be32 = [](const uint8_t* p) {
        return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
    };
    return TPngHeader { be32(body), be32(body + 4), body[8], body[9], body[10], body[11], body[12] };
}

// Of the byte to the left (a), above (b) and above-left (c), the one nearest
// a + b - c; ties go to a, then b.
inline uint8_t PngPaeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}
