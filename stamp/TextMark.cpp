#include "stamp/TextMark.h"

#include "platform/core/Exception.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{

QColor ToQColor(TColor colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// The ground colour: one the text does not use, so a key on it leaves the text whole.
TColor GroundColour(const TTextMarkStyle& style)
{
    for (TColor c : { clWhite, clBlack, RGB(128, 128, 128) })
        if (c != style.Colour && (!style.Outline || c != *style.Outline))
            return c;
    return clWhite;
}

// Fonts are shared by the whole process; drawing text from several
// threads at once is not something to rely on.
std::mutex g_fontMutex;

} // namespace

TBitmap RenderTextMark(const TTextMarkStyle& style)
{
    if (style.Text.empty())
        throw EInvalidGraphicOperation("The text of a text mark is empty");
    if (style.Size < 1)
        throw EInvalidGraphicOperation("The size of a text mark must be at least 1");
    std::lock_guard lock(g_fontMutex);
    QFont font(QString::fromStdString(style.Font));
    font.setPixelSize(style.Size);
    font.setStyleStrategy(QFont::PreferAntialias);
    QPainterPath path;
    path.addText(0, 0, font, QString::fromStdString(style.Text));
    // The outline is drawn centred on the glyphs' edges; its outer half widens the mark.
    const double pen = style.Outline ? std::max(1.0, style.Size / 12.0) : 0.0;
    const QRectF bounds = path.boundingRect().adjusted(-pen, -pen, pen, pen);
    const int width = std::max(1, static_cast<int>(std::ceil(bounds.width())) + 2);
    const int height = std::max(1, static_cast<int>(std::ceil(bounds.height())) + 2);
    CheckBitmapSize(width, height);

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(1 - bounds.left(), 1 - bounds.top());
        if (style.Outline)
            painter.strokePath(
                path, QPen(ToQColor(*style.Outline), 2 * pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(path, ToQColor(style.Colour));
    }
    // Straight (not premultiplied) colours, as the blend and PNG want them;
    // in memory ARGB32 is blue, green, red, alpha, as our 32-bit rows are.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const TColor ground = GroundColour(style);
    const uint8_t groundBytes[4] = { GetBValue(ground), GetGValue(ground), GetRValue(ground), 0 };
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const uchar* from = image.constScanLine(y);
        uint8_t* to = bitmap.ScanLine(y);
        std::memcpy(to, from, 4 * static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            if (to[4 * x + 3] == 0)
                std::memcpy(to + 4 * x, groundBytes, 4);
    }
    return bitmap;
}
