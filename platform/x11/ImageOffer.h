// The picture this program puts on the clipboard. Other applications ask for
// it in the type they prefer; each type is encoded once, when first asked
// for, and kept for later requests of the same write. PNG is written with
// fast settings: it only has to cross to the other application.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <QImage>
#include <QMap>
#include <QMimeData>

class ImageOffer : public QMimeData
{
public:
    explicit ImageOffer(const TBitmap& bitmap);

    const TBitmap& Bitmap() const { return bitmap_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray Encoded(const QString& mimeType) const;
    const QImage& Image() const;

    TBitmap bitmap_;
    mutable QImage image_; // made when first needed
    mutable QMap<QString, QByteArray> encoded_;
};
