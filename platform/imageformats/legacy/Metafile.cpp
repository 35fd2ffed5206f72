// The metafile graphic's hooks: reading a WMF or EMF header for the size,
// and playing the records at any size.
#include "platform/core/Exception.h"
#include "platform/graphics/Canvas.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "platform/imageformats/legacy/MetafilePlayer.h"

#include <QPainter>

void ParseMetafile(TMetafile& metafile)
{
    const std::span<const uint8_t> data(metafile.data);
    const bool enhanced = metafile::IsEmf(data);
    const metafile::Size size = enhanced ? metafile::ReadEmfHeader(data) : metafile::ReadWmfHeader(data);
    metafile.enhanced = enhanced;
    metafile.width = size.width;
    metafile.height = size.height;
}

void PlayMetafile(const TMetafile& metafile, QPainter& painter, const QRectF& rect)
{
    if (rect.width() == 0 || rect.height() == 0)
        return;
    try {
        if (metafile.enhanced)
            metafile::PlayEmf(metafile.data, painter, rect);
        else
            metafile::PlayWmf(metafile.data, painter, rect);
    } catch (const Exception&) {
        // A header that no longer reads draws nothing.
    }
}

TBitmap RenderMetafile(const TMetafile& metafile, int width, int height)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height); // new pixels are white
    bitmap.Canvas().WithPainter(
        [&](QPainter& painter) { PlayMetafile(metafile, painter, QRectF(0, 0, width, height)); });
    return bitmap;
}
