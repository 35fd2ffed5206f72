#include "app/PictureFiles.h"

#include "components/PicPanel.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"

#include <QImage>

#include <memory>

namespace
{

bool HasAlpha(const TBitmap& bitmap)
{
    bool transparent = false;
    bool opaque = false;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint8_t alpha = row[4 * x + 3];
            transparent = transparent || alpha != 255;
            opaque = opaque || alpha != 0;
            if (transparent && opaque)
                return true;
        }
    }
    return false;
}

} // namespace

void DrawAlphaOverWhite(TPicture& picture)
{
    const auto* source = dynamic_cast<const TBitmap*>(picture.Graphic());
    if (source == nullptr || source->PixelFormat() != pf32bit || !HasAlpha(*source))
        return;
    // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
    const QImage view(
        source->ScanLine(0), source->Width(), source->Height(), source->BytesPerRow(), QImage::Format_ARGB32);
    auto flat = std::make_unique<TBitmap>();
    flat->SetSize(source->Width(), source->Height()); // new pixels are white
    flat->SetPixelFormat(pf24bit);
    flat->Canvas().DrawImage(Rect(0, 0, source->Width(), source->Height()), view);
    picture.TakeGraphic(std::move(flat));
}

void LoadPictureFile(TPicture& picture, const std::string& fileName)
{
    picture.LoadFromFile(fileName);
    // JPEG images, icons and metafiles become bitmaps at once, so the
    // windows show them and every operation works on them.
    if (!IsBitmap(picture.Graphic()))
        TPicPanel::PictureToBitmap24(picture);
    DrawAlphaOverWhite(picture);
}

void FailNamingFile(const std::string& fileName, const std::string& what, const std::string& reason)
{
    throw Exception(Format("\"%s\" %s: %s", fileName.c_str(), what.c_str(), reason.c_str()));
}
