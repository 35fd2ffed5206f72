/*
 * Fills a TStampWatermark with a picture, its separate alpha and its placement. Watermark files
 * and the built-in picture pass through a designed panel, while plain images are loaded directly.
 * Both routes end in the same 24-bit conversion, and the default loader hands an existing file to
 * the general one.
 */
#include "cli/Watermark.h"

#include "cli/Inputs.h"
#include "cli/Settings.h"
#include "cli/WatermarkPanel.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/OtherGraphics.h"

#include <filesystem>

namespace
{

// The stamp command turns the watermark into a 24-bit bitmap before merging;
// doing it once here spares every file the work and gives the same bytes.
// A 32-bit bitmap's (or an icon's) alpha is kept apart first, for the blend.
void MakeWatermark24(TPicture& picture, std::vector<uint8_t>& alpha)
{
    // An icon becomes a bitmap first, so that its alpha can still be taken below.
    if (const auto* icon = dynamic_cast<const TIcon*>(picture.Graphic());
        icon != nullptr && !icon->image.isNull()) {
        const TBitmap bitmap = IconBitmap(*icon);
        picture.SetGraphic(&bitmap);
    }
    if (!IsBitmap(picture.Graphic()))
        MakeBitmap24(picture);
    // The alpha has to be read before the format changes, because 24-bit pixels have no room for
    // it.
    alpha = AlphaPlane(picture.Bitmap());
    picture.Bitmap().SetPixelFormat(pf24bit);
}

} // namespace

void TakePanelWatermark(const TWatermarkPanel& panel, TStampWatermark& out)
{
    out.Picture.Assign(&panel.Picture);
    MakeWatermark24(out.Picture, out.Alpha);
    out.Frame = panel.Frame;
    out.Left = panel.Left;
    out.Top = panel.Top;
    out.Width = panel.Width;
    out.Height = panel.Height;
}

void LoadStampWatermark(const std::string& fileName, TStampWatermark& out)
{
    out.Source = fileName;
    // Either sign is enough: a renamed watermark file is known by its content, and a "wmk" file
    // with other content gets the watermark reader's error.
    const bool watermarkFile
        = SameText(ExtractFileExtNoDot(fileName), "wmk") || LooksLikeWatermarkFile(fileName);
    if (watermarkFile) {
        TWatermarkPanel panel;
        // The design values come first, because properties absent from the file keep what the
        // panel already holds.
        panel.Design();
        LoadWatermarkFile(fileName, panel);
        if (!panel.Picture.HasGraphic() || panel.Picture.Graphic()->Empty())
            throw EInvalidGraphic("The watermark file holds no picture");
        TakePanelWatermark(panel, out);
        return;
    }
    TPicture picture;
    LoadInput(NamedInput(fileName), {}, picture);
    out.Picture.Assign(&picture);
    MakeWatermark24(out.Picture, out.Alpha);
    out.Frame = false;
    out.Left = 0;
    out.Top = 0;
    out.Width = out.Picture.Width();
    out.Height = out.Picture.Height();
}

void LoadDefaultStampWatermark(TStampWatermark& out)
{
    const std::string opening = DefaultWatermarkFile();
    std::error_code error;
    // With the error code, a failed check does not throw but counts as no file. A file that exists
    // but cannot be loaded still raises.
    if (std::filesystem::exists(opening, error)) {
        LoadStampWatermark(opening, out);
        return;
    }
    TWatermarkPanel panel;
    panel.Design();
    const TBitmap builtin = BuiltinWatermark();
    panel.Picture.SetGraphic(&builtin);
    TakePanelWatermark(panel, out);
    out.Source = "the built-in watermark";
}
