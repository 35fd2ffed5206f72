/*
 * Turns the graphic held by a picture into a plain bitmap of known depth, and deals with the alpha
 * of 32-bit ones. Where possible pixels are moved out of the picture rather than drawn, so these
 * functions change or empty the picture they are given. HasAlpha decides for both AlphaPlane and
 * DrawAlphaOverWhite whether fourth bytes count as alpha.
 */
#include "platform/graphics/Bitmap24.h"

#include "platform/graphics/Canvas.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"

#include <QImage>

#include <cstring>
#include <memory>

void MakeBitmap24(TPicture& picture)
{
    // An opaque bitmap (or a JPEG's decoded one) drawn at its own size onto
    // white gives its own pixels: take them over instead of drawing.
    TGraphic* graphic = picture.Graphic();
    TBitmap* own = dynamic_cast<TBitmap*>(graphic);
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic))
        own = &jpeg->bitmap;
    // A JPEG's bitmap must also match the size the graphic reports; otherwise it is drawn at that
    // size below.
    if (own != nullptr && !own->Transparent() && own->Width() == graphic->Width()
        && own->Height() == graphic->Height()) {
        if (own == graphic && own->PixelFormat() == pf24bit)
            return;
        // This empties the bitmap still inside the picture until TakeGraphic replaces it.
        auto bitmap = std::make_unique<TBitmap>(std::move(*own));
        bitmap->SetPixelFormat(pf24bit);
        picture.TakeGraphic(std::move(bitmap));
        return;
    }
    TPicture temporary;
    TBitmap& bitmap = temporary.Bitmap();
    // Set before the size, while there are no pixels to convert.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(picture.Width(), picture.Height()); // white
    if (picture.Graphic() != nullptr)
        bitmap.Canvas().Draw(0, 0, *picture.Graphic());
    // Only now may the old graphic go, since it was drawn from just above.
    picture.SetGraphic(nullptr);
    picture.Bitmap() = std::move(bitmap);
}

TBitmap TakeBitmap24(TPicture& picture)
{
    // A TBitmap of any depth skips this step and is converted after it has been moved out.
    if (picture.Graphic() == nullptr || !IsBitmap(picture.Graphic()))
        MakeBitmap24(picture);
    TBitmap bitmap(std::move(picture.Bitmap()));
    picture.SetGraphic(nullptr);
    bitmap.SetPixelFormat(pf24bit);
    return bitmap;
}

bool HasAlpha(const TBitmap& bitmap)
{
    if (bitmap.PixelFormat() != pf32bit)
        return false;
    bool transparent = false;
    bool opaque = false;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint8_t alpha = row[4 * x + 3];
            // One pixel with alpha 128 sets both flags and ends the scan. All 0 or all 255 sets
            // just one, so an opaque picture is scanned to its end.
            transparent = transparent || alpha != 255;
            opaque = opaque || alpha != 0;
            if (transparent && opaque)
                return true;
        }
    }
    return false;
}

std::vector<uint8_t> AlphaPlane(const TBitmap& bitmap)
{
    if (!HasAlpha(bitmap))
        return {};
    const int width = bitmap.Width();
    // Rows are packed without padding: at width 5, row 2 starts at byte 10.
    std::vector<uint8_t> alpha(static_cast<size_t>(width) * static_cast<size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[static_cast<size_t>(y) * width + x] = row[4 * x + 3];
    }
    return alpha;
}

TBitmap IconBitmap(const TIcon& icon)
{
    const QImage image = icon.image.convertToFormat(QImage::Format_ARGB32);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    // Allocates the rows that the copy below writes into; an image without rows skips the loop.
    bitmap.SetSize(image.width(), image.height());
    // ARGB32 lies in memory as blue, green, red, alpha: our order.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), 4 * static_cast<size_t>(image.width()));
    return bitmap;
}

void DrawAlphaOverWhite(TPicture& picture)
{
    const auto* source = dynamic_cast<const TBitmap*>(picture.Graphic());
    if (source == nullptr || !HasAlpha(*source))
        return;
    // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
    const QImage view(
        source->ScanLine(0), source->Width(), source->Height(), source->BytesPerRow(), QImage::Format_ARGB32);
    auto flat = std::make_unique<TBitmap>();
    flat->SetSize(source->Width(), source->Height()); // new pixels are white
    flat->SetPixelFormat(pf24bit);
    flat->Canvas().DrawImage(Rect(0, 0, source->Width(), source->Height()), view);
    // The view borrows the source's pixels, which belong to the picture's old graphic, so the
    // replacement must come after drawing.
    picture.TakeGraphic(std::move(flat));
}
