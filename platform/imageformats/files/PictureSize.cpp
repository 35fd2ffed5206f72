#include "platform/imageformats/files/PictureSize.h"

#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/PngFormat.h"
#include "platform/imageformats/files/DeepPicture.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/MappedFile.h"
#include "platform/graphics/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{

constexpr int64_t kFixedBytes = int64_t { 16 } << 20;

// A declared width and height; none when either is not positive. Sides are
// held to 2^24, which keeps every product in range and no reader takes.
std::optional<std::pair<int, int>> Declared(int64_t width, int64_t height)
{
    constexpr int64_t kLargestSide = int64_t { 1 } << 24;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair { static_cast<int>(std::min(width, kLargestSide)),
        static_cast<int>(std::min(height, kLargestSide)) };
}

// Each reads at the places its format fixes; a file cut short raises, which
// DeclaredPictureSize takes as an unknown size.
std::optional<std::pair<int, int>> jpegSize(ByteReader& in)
{
    // Segments after SOI until a start-of-frame marker (C0..CF but C4, C8, CC).
    in.Seek(2);
    for (;;) {
        if (in.U8() != 0xFF)
            return std::nullopt;
        uint8_t marker = in.U8();
        while (marker == 0xFF) // fill bytes
            marker = in.U8();
        const uint16_t length = in.U16BE();
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            in.Skip(1); // sample precision
            const int height = in.U16BE();
            const int width = in.U16BE();
            return Declared(width, height);
        }
        if (length < 2)
            return std::nullopt;
        in.Skip(length - 2u);
    }
}

std::optional<std::pair<int, int>> headerSize(std::span<const uint8_t> b)
{
    auto starts = [&](std::string_view magic) {
        return b.size() >= 32 && std::equal(magic.begin(), magic.end(), b.begin(), [](char m, uint8_t v) {
            return static_cast<uint8_t>(m) == v; // char is signed: '\xFF' is -1
        });
    };
    using namespace std::string_view_literals;
    ByteReader in(b);
    if (StartsAsPng(b)) {
        const auto png = ReadPngHeader(b);
        return png ? Declared(png->Width, png->Height) : std::nullopt;
    }
    if (starts("\xFF\xD8\xFF"sv))
        return jpegSize(in);
    if (starts("BM"sv)) {
        in.Seek(18);
        const int64_t width = in.S32LE();
        return Declared(width, std::abs(int64_t { in.S32LE() }));
    }
    if (starts("GIF8"sv)) {
        in.Seek(6);
        const int width = in.U16LE();
        return Declared(width, in.U16LE());
    }
    if (starts("II*\0"sv) || starts("MM\0*"sv)) {
        const auto tiff = DeclaredTiffSize(b);
        return tiff ? Declared(tiff->first, tiff->second) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::pair<int, int>> DeclaredPictureSize(std::span<const uint8_t> b)
{
    try {
        return headerSize(b);
    } catch (const Exception&) {
        return std::nullopt; // cut short
    }
}

int64_t StampMemory(const TInput& input, const std::vector<uint8_t>& standardInput)
{
    auto measure = [&](std::span<const uint8_t> bytes) {
        // The newer types are compressed far beyond four to one, and their
        // libraries hold working copies of the picture besides.
        if (TDeclaredSize modern; ModernDeclaredSize(bytes, modern)) {
            const int64_t pixels = std::min(modern.Width * modern.Height, kMaxBitmapPixels);
            return 2 * 3 * pixels + modern.LibraryBytesPerPixel * pixels + kFixedBytes;
        }
        // A 16-bit picture is held as four 16-bit samples a pixel, not three bytes.
        const int64_t pixelBytes = IsDeepPicture(bytes) ? 8 : 3;
        const auto size = DeclaredPictureSize(bytes);
        const int64_t picture = size ? pixelBytes * size->first * size->second
                                     : int64_t { 4 } * static_cast<int64_t>(bytes.size());
        return 2 * std::min(picture, pixelBytes * kMaxBitmapPixels) + kFixedBytes;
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
