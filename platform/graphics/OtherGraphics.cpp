/*
 * Keeps each graphic as the bytes of its file and streams those bytes unchanged, so saving never
 * re-encodes. Reading stores the bytes first and then hands them to a hook that produces the image
 * or the sizes; without that hook reading throws.
 */
#include "platform/graphics/OtherGraphics.h"

#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Canvas.h"

#include <QPainter>
#include <QRectF>

namespace
{

// Takes what lies between the position and the end, so such data must come last in its stream; at
// the end it gives an empty vector.
std::vector<uint8_t> readRest(TStream& stream)
{
    const int64_t size = stream.Size() - stream.Position();
    std::vector<uint8_t> data(static_cast<size_t>(size > 0 ? size : 0));
    stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

void writeLength(TStream& stream, size_t length)
{
    const auto n = static_cast<uint32_t>(length);
    // Low byte first whatever the machine: 300 is written as 44, 1, 0, 0.
    const uint8_t le[4] = { static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
        static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24) };
    stream.WriteBuffer(le, 4);
}

} // namespace

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const
{
    bitmap.Draw(canvas, rect);
}

void TJPEGImage::WriteData(TStream& stream) const
{
    writeLength(stream, data.size());
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TJPEGImage::ReadData(TStream& stream)
{
    uint8_t le[4];
    stream.ReadBuffer(le, 4);
    const uint32_t length = le[0] | (le[1] << 8) | (le[2] << 16) | (uint32_t { le[3] } << 24);
    // Checked before the resize, so a damaged length cannot ask for up to 4 GB.
    if (length > static_cast<uint64_t>(stream.Size() - stream.Position()))
        throw EReadError(msg::StreamRead);
    data.resize(length);
    stream.ReadBuffer(data.data(), length);
    if (!Decoder)
        throw EInvalidGraphic("JPEG images cannot be read");
    bitmap = Decoder(data);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (!image.isNull())
        canvas.DrawImage(rect, image);
}

void TIcon::WriteData(TStream& stream) const
{
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TIcon::ReadData(TStream& stream)
{
    data = readRest(stream);
    if (!Decoder)
        throw EInvalidGraphic("Icons cannot be read");
    image = Decoder(data);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (!Player)
        return;
    canvas.WithPainter([&](QPainter& painter) {
        // Whatever the player does to transform, clip or pen is undone for later drawing on the
        // same canvas.
        painter.save();
        Player(*this, painter, QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()));
        painter.restore();
    });
}

void TMetafile::WriteData(TStream& stream) const
{
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TMetafile::ReadData(TStream& stream)
{
    data = readRest(stream);
    if (!Parser)
        throw EInvalidGraphic("Metafiles cannot be read");
    // Works on the whole object, so data must already be in place.
    Parser(*this);
}
