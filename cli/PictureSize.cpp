/*
 * Estimates the memory needed to stamp a picture without decoding it. The width and height are
 * read from the header of a PNG, JPEG, BMP, GIF or TIFF, and the estimate is made from them; for
 * other data it is made from the file's length. Inputs that cannot be opened count as the fixed
 * share alone.
 */
#include "cli/PictureSize.h"

#include "platform/core/Exception.h"
#include "platform/core/MappedFile.h"
#include "platform/graphics/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{

// 16 MiB added to each estimate, whatever the picture's size.
constexpr int64_t kFixedBytes = int64_t { 16 } << 20;

// This and the next three readers check no bounds; callers make sure the bytes exist.
uint32_t be16(std::span<const uint8_t> b, size_t at)
{
    return (uint32_t { b[at] } << 8) | b[at + 1];
}

uint32_t be32(std::span<const uint8_t> b, size_t at)
{
    return (be16(b, at) << 16) | be16(b, at + 2);
}

uint32_t le16(std::span<const uint8_t> b, size_t at)
{
    return b[at] | (uint32_t { b[at + 1] } << 8);
}

uint32_t le32(std::span<const uint8_t> b, size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16);
}

std::optional<std::pair<int, int>> jpegSize(std::span<const uint8_t> b)
{
    // Segments after SOI until a start-of-frame marker (C0..CF but C4, C8, CC).
    size_t at = 2;
    // Nine bytes reach the end of the width field: marker 2, length 2, precision 1, height 2,
    // width 2.
    while (at + 9 <= b.size()) {
        if (b[at] != 0xFF)
            return std::nullopt;
        const uint8_t marker = b[at + 1];
        // A marker may be preceded by extra FF bytes, which are stepped over one at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::pair { static_cast<int>(be16(b, at + 7)), static_cast<int>(be16(b, at + 5)) };
        // The length counts its own two bytes but not the marker's. A first segment of length 16
        // at offset 2 leads to offset 20. Each step moves on by at least 2, so the loop ends even
        // on a zero length.
        at += 2 + be16(b, at + 2);
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> tiffSize(std::span<const uint8_t> b)
{
    // The caller has checked for 32 bytes, so the byte order mark and the offset at 4 can be read
    // directly.
    const bool little = b[0] == 'I';
    auto u16 = [&](size_t at) { return little ? le16(b, at) : be16(b, at); };
    auto u32 = [&](size_t at) { return little ? le32(b, at) : be32(b, at); };
    const size_t ifd = u32(4);
    if (ifd + 2 > b.size())
        return std::nullopt;
    const size_t entries = u16(ifd);
    int width = 0, height = 0;
    // Entries are 12 bytes each after a 2-byte count; the loop also stops at the end of the data
    // if the count claims more.
    for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e);
        // Type 3 is a 16-bit value held in the first two bytes of the field. Read as 32 bits in a
        // big-endian file, 600 would come out as 39321600.
        const uint32_t value = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
        if (tag == 256)
            width = static_cast<int>(std::min<uint32_t>(value, 0xFFFF));
        else if (tag == 257)
            height = static_cast<int>(std::min<uint32_t>(value, 0xFFFF));
    }
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair { width, height };
}

} // namespace

std::optional<std::pair<int, int>> DeclaredPictureSize(std::span<const uint8_t> b)
{
    // The 32-byte minimum covers every fixed header offset read below.
    auto starts = [&](std::string_view magic) {
        return b.size() >= 32 && std::equal(magic.begin(), magic.end(), b.begin());
    };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv))
        return std::pair { static_cast<int>(be32(b, 16) & 0xFFFF), static_cast<int>(be32(b, 20) & 0xFFFF) };
    if (starts("\xFF\xD8\xFF"sv))
        return jpegSize(b);
    // A BMP stored top-down has a negative height. It is widened to 64 bits before abs, since the
    // lowest 32-bit value has no positive counterpart.
    if (starts("BM"sv))
        return std::pair { static_cast<int>(le32(b, 18) & 0xFFFF),
            static_cast<int>(
                std::min<int64_t>(std::abs(int64_t { static_cast<int32_t>(le32(b, 22)) }), 0xFFFF)) };
    if (starts("GIF8"sv))
        return std::pair { static_cast<int>(le16(b, 6)), static_cast<int>(le16(b, 8)) };
    // The sv suffix keeps the zero byte as part of the signature.
    if (starts("II*\0"sv) || starts("MM\0*"sv))
        return tiffSize(b);
    return std::nullopt;
}

int64_t StampMemory(const TInput& input, const std::vector<uint8_t>& standardInput)
{
    auto measure = [&](std::span<const uint8_t> bytes) {
        const auto size = DeclaredPictureSize(bytes);
        // Three bytes a pixel when the size is known, else four times the file's length. Below the
        // cap, 4000 x 3000 gives 36000000 bytes, doubled to 72000000, plus the fixed share:
        // 88777216.
        const int64_t picture = size ? int64_t { 3 } * size->first * size->second
                                     : int64_t { 4 } * static_cast<int64_t>(bytes.size());
        return 2 * std::min(picture, int64_t { 3 } * kMaxBitmapPixels) + kFixedBytes;
    };
    if (input.Path == kStandardStream)
        return measure(standardInput);
    try {
        const TMappedFile file(input.Path, kMaxImageFileBytes);
        return measure(file.Bytes());
    } catch (const Exception&) {
        return kFixedBytes; // the job itself reports what is wrong with the file
    }
}
