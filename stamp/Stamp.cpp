/*
 * Works out where a watermark goes and which colour is keyed out, draws cross lines, and runs the
 * whole stamp on a picture in place. StampPicture ties the steps together: it turns both graphics
 * into bitmaps, tests the refusals, then merges and draws the crosses last, so they lie over the
 * mark. The placement and key lookups return an empty optional for an unknown mode, and
 * StampPicture must rule that out before using either.
 */
#include "stamp/Stamp.h"

#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/LineWalk.h"
#include "stamp/Merge.h"

#include <limits>

std::optional<TPoint> StampPlacement(
    const TStampOptions& options, int W, int H, const TStampPanel& panel, const TStampView& view)
{
    const int m = options.Margin;
    const int w = panel.Width;
    const int h = panel.Height;
    switch (options.Position) {
    case 0:
        return TPoint { panel.Left + view.ScrollX, panel.Top + view.ScrollY };
    case 1:
        return TPoint { m, m };
    case 2:
        // The panel's size counts here, not the bitmap's: W 800, w 100 and m 10 give column 690,
        // leaving 10 pixels free on the right.
        return TPoint { W - (w + m), m };
    case 3:
        return TPoint { m, H - (m + h) };
    case 4:
        return TPoint { W - (w + m), H - (m + h) };
    case 5: {
        // Real halves, rounded to the nearest integer with ties to even.
        const long double column = static_cast<long double>(W) / 2 - static_cast<long double>(w) / 2;
        // W 101 with w 50 gives 25.5 and rounds to 26; W 103 gives 26.5 and also rounds to 26.
        const long double row = static_cast<long double>(H) / 2 - static_cast<long double>(h) / 2;
        return TPoint { static_cast<int>(RoundHalfEven(column)), static_cast<int>(RoundHalfEven(row)) };
    }
    default:
        return std::nullopt;
    }
}

std::optional<TColor> StampKeyColour(const TStampOptions& options, TBitmap& watermark)
{
    switch (options.Transparency) {
    case 0:
        return clNoColor;
    case 1:
        return watermark.Canvas().Pixels(0, 0);
    case 2:
        return options.SelectedColor;
    default:
        return std::nullopt;
    }
}

template <typename T> void DrawCrosses(TSampleView<T> picture, int crossMode)
{
    // The factor is 1 for bytes and 257 for 16-bit samples, so 128 becomes 128 or 32896.
    const T grey = static_cast<T>(GetRValue(clGray) * (std::numeric_limits<T>::max() / 255));
    const int W = picture.Width;
    const int H = picture.Height;
    const auto line = [&](TPoint from, TPoint to) {
        // Runs include x1 and are written unchecked, so they must lie inside W by H, although end
        // points such as (W, H) are one past the last pixel.
        WalkLine(from, to, W, H, [&](int y, int x0, int x1) {
            T* p = picture.Row(y) + static_cast<ptrdiff_t>(x0) * picture.Channels;
            for (int x = x0; x <= x1; ++x, p += picture.Channels)
                p[0] = p[1] = p[2] = grey;
        });
    };
    if (crossMode == 1 || crossMode == 3) {
        line({ 0, 0 }, { W, H });
        line({ W, 0 }, { 0, H });
    }
    if (crossMode == 2 || crossMode == 3) {
        // The two halves are found differently: X rounds (ties to even), Y truncates.
        const int X = static_cast<int>(RoundHalfEven(static_cast<long double>(W) / 2));
        // A width of 7 gives X = 4, a height of 7 gives Y = 3.
        const int Y = H / 2;
        line({ X, 0 }, { X, H });
        line({ 0, Y }, { W, Y });
    }
}

template void DrawCrosses(TSampleView<uint8_t>, int);
template void DrawCrosses(TSampleView<uint16_t>, int);

void DrawCrosses(TBitmap& picture, int crossMode)
{
    DrawCrosses(BitmapSamples(picture), crossMode);
}

TStampOutcome StampPicture(
    TPicture& mainPicture, const TStampPanel& panel, const TStampOptions& options, const TStampView& view)
{
    if (panel.Picture == nullptr || !panel.Picture->HasGraphic())
        return TStampOutcome::NoWatermark;
    if (!mainPicture.HasGraphic())
        return TStampOutcome::NoMainPicture;
    if (!IsBitmap(mainPicture.Graphic()))
        MakeBitmap24(mainPicture);
    // A watermark held as another kind of graphic would be lost by asking for
    // its bitmap; draw it into one instead.
    if (!IsBitmap(panel.Picture->Graphic()))
        MakeBitmap24(*panel.Picture);
    if (panel.Frame)
        return TStampOutcome::Framed;
    if (!MainPictureFits(view.ClientWidth, view.ClientHeight, mainPicture.Bitmap()))
        return TStampOutcome::PictureScaled;

    // A position or transparency mode with nothing selected has no place or
    // key colour: stop like the other refusals, before anything changes.
    const std::optional<TPoint> place
        = StampPlacement(options, mainPicture.Width(), mainPicture.Height(), panel, view);
    if (!place || options.Transparency < 0 || options.Transparency > 2)
        return TStampOutcome::NoPlacement;

    TBitmap& picture = mainPicture.Bitmap();
    // MergeWatermark does nothing unless both bitmaps are 24-bit.
    picture.SetPixelFormat(pf24bit);
    TBitmap& watermark = panel.Picture->Bitmap();
    watermark.SetPixelFormat(pf24bit);

    // The transparency range was tested above, so the optional holds a value.
    const TColor key = *StampKeyColour(options, watermark);
    // A mark past the right or bottom edge is skipped silently and the crosses still follow; one
    // above the top raises, so they don't.
    MergeWatermark(&picture, &watermark, key, place->X, place->Y, options.Merge);
    DrawCrosses(picture, options.Cross);
    return TStampOutcome::Completed;
}
