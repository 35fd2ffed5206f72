#include "platform/x11/ImageOffer.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/common/PngWrite.h"
#include "platform/x11/Clipboard.h"

#include <QBuffer>
#include <QImageWriter>

namespace
{

const QString kQtImage = QStringLiteral("application/x-qt-image");

// PNG through our own writer at libdeflate's fastest level: a local
// transfer does not notice the data being a little larger than at the
// default level.
QByteArray EncodePng(const TBitmap& bitmap)
{
    // The pixel density Qt's writer gave it: a new image's, the screen's.
    const QImage fresh(1, 1, QImage::Format_BGR888);
    const std::vector<uint8_t> density = imageformats::PngResolutionChunk(
        static_cast<uint32_t>(fresh.dotsPerMeterX()), static_cast<uint32_t>(fresh.dotsPerMeterY()));
    QByteArray bytes;
    imageformats::WriteBitmapPng(
        bitmap, density,
        [&](std::span<const uint8_t> part) {
            bytes.append(reinterpret_cast<const char*>(part.data()), static_cast<qsizetype>(part.size()));
        },
        1);
    return bytes;
}

} // namespace

ImageOffer::ImageOffer(const TBitmap& bitmap)
    : bitmap_(bitmap)
{
    // The clipboard carries pixels: indexed and 16-bit bitmaps go as 24-bit.
    bitmap_.SetPixelFormat(pf24bit);
}

QStringList ImageOffer::formats() const
{
    // Qt adds every image type it writes to the Qt image's entry; the two
    // that cost least come first.
    return { QStringLiteral("image/bmp"), QStringLiteral("image/png"), kQtImage };
}

bool ImageOffer::hasFormat(const QString& mimeType) const
{
    return mimeType == kQtImage || mimeType.startsWith(QLatin1String("image/"));
}

const QImage& ImageOffer::Image() const
{
    if (image_.isNull())
        image_ = ImageOfBitmap(bitmap_);
    return image_;
}

QByteArray ImageOffer::Encoded(const QString& mimeType) const
{
    auto cached = encoded_.constFind(mimeType);
    if (cached != encoded_.constEnd())
        return *cached;
    QByteArray bytes;
    if (mimeType == QLatin1String("image/bmp")) {
        const std::vector<uint8_t> bmp = EncodeBmp(bitmap_);
        bytes = QByteArray(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size()));
    } else if (mimeType == QLatin1String("image/png")) {
        bytes = EncodePng(bitmap_);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, mimeType.mid(mimeType.indexOf(u'/') + 1).toLatin1());
        if (!writer.write(Image()))
            bytes.clear();
    }
    encoded_.insert(mimeType, bytes);
    return bytes;
}

QVariant ImageOffer::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kQtImage) {
        if (type.id() == QMetaType::QImage)
            return Image();
        // Another Qt program asks for this type first and reads whatever
        // image type the bytes are: BMP costs both sides least.
        return Encoded(QStringLiteral("image/bmp"));
    }
    if (mimeType.startsWith(QLatin1String("image/")))
        return Encoded(mimeType);
    return QMimeData::retrieveData(mimeType, type);
}
