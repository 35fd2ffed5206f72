#include "cli/DeepPicture.h"

#include "cli/DeepTiff.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Orientation.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cmath>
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
    const bool swaps = orientation >= 5;
    QImage out(swaps ? h : w, swaps ? w : h, stored.format());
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

bool IsDeepPng(std::span<const uint8_t> file)
{
    // The signature, then IHDR: length, type, width, height, bit depth, colour type.
    constexpr uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return file.size() >= 26 && std::memcmp(file.data(), signature, 8) == 0
        && std::memcmp(file.data() + 12, "IHDR", 4) == 0 && file[24] == 16
        && (file[25] == 0 || file[25] == 2 || file[25] == 4 || file[25] == 6); // grey, RGB, with alpha
}

std::vector<uint8_t> EncodeDeepPng(const QImage& image, const std::optional<TResolution>& resolution)
{
    // A bare view of the samples: the text and colour space Qt read would
    // be written again beside the metadata put in afterwards.
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    if (resolution) {
        const double perMetre = resolution->PerInch ? 10000.0 / 254.0 : 100.0;
        bare.setDotsPerMeterX(static_cast<int>(std::lround(resolution->X * perMetre)));
        bare.setDotsPerMeterY(static_cast<int>(std::lround(resolution->Y * perMetre)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bare))
        throw EInvalidGraphicOperation("PNG encoder: " + writer.errorString().toStdString());
    return { reinterpret_cast<const uint8_t*>(bytes.constData()),
        reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size() };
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
        image = DecodeDeepTiff(file, orientation);
    }
    image = Upright(image, orientation);
    reach(image.width(), image.height());
    // RGBA64 holds red, green, blue, alpha as 16-bit samples in memory order.
    TDeepPixels pixels { reinterpret_cast<uint16_t*>(image.bits()), image.width(), image.height(), 4,
        static_cast<ptrdiff_t>(image.bytesPerLine() / 2) };
    draw(pixels);
    return format == TOutputFormat::Tiff ? EncodeDeepTiff(image, resolution)
                                         : EncodeDeepPng(image, resolution);
}
