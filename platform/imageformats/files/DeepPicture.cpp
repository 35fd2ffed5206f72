/*
 * Carries pictures of more than 8 bits a sample from file to file without dropping to 8.
 * IsDeepPicture decides whether a file belongs here. StampDeepPicture then decodes it to a QImage
 * of four 16-bit samples a pixel, turns it, lets the caller draw on it and encodes it as TIFF or
 * PNG. A file that is neither PNG nor HEIF is taken for a TIFF there, so callers should ask
 * IsDeepPicture first.
 */
#include "platform/imageformats/files/DeepPicture.h"

#include "platform/imageformats/files/DeepTiff.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Orientation.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/PngFormat.h"
#include "platform/imageformats/common/PngWrite.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// The picture as a viewer shows it; quarter turns and mirrors move
// pixels without mixing them.
QImage Upright(const QImage& stored, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return stored;
    const int w = stored.width(), h = stored.height();
    // Orientations 5 to 8 include a quarter turn: 4000 by 3000 becomes 3000 by 4000.
    const bool swaps = orientation >= 5;
    QImage out(swaps ? h : w, swaps ? w : h, stored.format());
    // QImage reports a failed allocation by being null, not by throwing.
    if (out.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    CopyUpright(
        orientation, w, h, static_cast<size_t>(stored.depth() / 8),
        [&](int y) { return stored.constScanLine(y); }, [&](int y) { return out.scanLine(y); });
    return out;
}

} // namespace

namespace
{

// The size test comes first because the last byte read is at offset 25: 8 bytes of signature, 4 of
// length, 4 of type, 8 of width and height, then depth and colour type.
bool IsDeepPng(std::span<const uint8_t> file)
{
    // The signature, then IHDR: length, type, width, height, bit depth, colour type.
    return file.size() >= 26 && StartsAsPng(file) && std::memcmp(file.data() + 12, "IHDR", 4) == 0
        && file[24] == 16
        && (file[25] == 0 || file[25] == 2 || file[25] == 4 || file[25] == 6); // grey, RGB, with alpha
}

std::vector<uint8_t> EncodeDeepPng(const QImage& image, const std::optional<TResolution>& resolution)
{
    // The pixel density Qt's writer gave these pictures: the picture's own
    // (the screen's) unless a resolution is asked for.
    uint32_t perMetreX = static_cast<uint32_t>(std::max(0, image.dotsPerMeterX()));
    uint32_t perMetreY = static_cast<uint32_t>(std::max(0, image.dotsPerMeterY()));
    // An inch is 254/10000 of a metre, so 300 per inch becomes 11811 per metre; a centimetre
    // density is multiplied by 100.
    if (resolution) {
        const double perMetre = resolution->PerInch ? 10000.0 / 254.0 : 100.0;
        perMetreX = static_cast<uint32_t>(std::lround(resolution->X * perMetre));
        perMetreY = static_cast<uint32_t>(std::lround(resolution->Y * perMetre));
    }
    const std::vector<uint8_t> chunks = perMetreX > 0 && perMetreY > 0
        ? imageformats::PngResolutionChunk(perMetreX, perMetreY)
        : std::vector<uint8_t> {};
    const bool alpha = image.format() == QImage::Format_RGBA64;
    const int channels = alpha ? 4 : 3;
    const int width = image.width();
    std::vector<uint8_t> file;
    imageformats::WritePng(
        { static_cast<uint32_t>(width), static_cast<uint32_t>(image.height()), 16, alpha ? 6 : 2 }, chunks,
        [&](uint32_t y, uint8_t* row) {
            const auto* in = reinterpret_cast<const uint16_t*>(image.constScanLine(static_cast<int>(y)));
            // The input always steps four samples a pixel, while the output takes three when there
            // is no alpha, which skips the filler sample.
            for (int x = 0; x < width; ++x, in += 4)
                for (int c = 0; c < channels; ++c, row += 2) {
                    // PNG stores 16-bit samples high byte first, whatever the machine's order:
                    // 0x1234 is written as 0x12, 0x34.
                    row[0] = static_cast<uint8_t>(in[c] >> 8);
                    row[1] = static_cast<uint8_t>(in[c]);
                }
        },
        [&](std::span<const uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    return file;
}

} // namespace

bool IsDeepPicture(std::span<const uint8_t> file)
{
    return IsDeepPng(file) || IsDeepTiff(file) || (IsHeifFile(file) && IsDeepHeif(file));
}

std::vector<uint8_t> StampDeepPicture(std::span<const uint8_t> file, TOutputFormat format, int orientation,
    const std::optional<TResolution>& resolution, const std::function<void(int, int)>& reach,
    const std::function<void(TDeepPixels&)>& draw)
{
    QImage image;
    if (IsDeepPng(file)) {
        image = imageformats::Guarded([&] { return DecodeDeepPng(file); });
    } else if (IsHeifFile(file)) {
        image = imageformats::Guarded([&] { return DecodeDeepHeif(file); });
    } else {
        // The decoder overwrites orientation with the file's own tag, so for a TIFF the caller's
        // value is not used.
        image = DecodeDeepTiff(file, orientation);
    }
    // This turn applies to HEIF as well, so a picture its decoder has already turned needs
    // orientation 1 from the caller.
    image = Upright(image, orientation);
    reach(image.width(), image.height());
    // RGBA64 holds red, green, blue, alpha as 16-bit samples in memory order.
    TDeepPixels pixels { reinterpret_cast<uint16_t*>(image.bits()), image.width(), image.height(), 4,
        static_cast<ptrdiff_t>(image.bytesPerLine() / 2), 0 };
    // The samples are changed in place in image, which is what gets encoded next. The row step
    // handed over counts 16-bit samples, hence bytesPerLine / 2.
    draw(pixels);
    return format == TOutputFormat::Tiff ? EncodeDeepTiff(image, resolution)
                                         : EncodeDeepPng(image, resolution);
}
