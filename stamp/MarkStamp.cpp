/*
 * Brings a watermark to the size it is stamped at, then blends it into a picture. ReadyMark
 * settles the key colour and resamples colours and alpha where the size differs. Its result goes
 * with a layout to StampLaidOut, which blends one mark or a grid of tiles and draws the crosses
 * last. The mark must be readied at the layout's size, because the blend uses the mark's own size
 * and the layout only gives positions and steps.
 */
#include "stamp/MarkStamp.h"

#include "imaging/Resample.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap24.h"
#include "stamp/Merge.h"
#include "stamp/StampWatermark.h"

namespace
{

// A grey 24-bit bitmap of an alpha plane, so the resampler can scale it.
TBitmap AlphaBitmap(const std::vector<uint8_t>& alpha, int width, int height)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = alpha[static_cast<size_t>(y) * width + x];
    }
    return bitmap;
}

// Takes the source by value, so a caller can move a bitmap in and assign the result to the same
// variable.
TBitmap Resampled(TBitmap source, int width, int height, int filter)
{
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(width, height);
    ResampleBitmap(source, target, static_cast<uint8_t>(filter));
    return target;
}

} // namespace

TReadyMark ReadyMark(
    const TStampWatermark& watermark, const TStampOptions& options, int width, int height, int filter)
{
    TReadyMark mark;
    mark.Colour = watermark.Picture.Graphic() != nullptr
        ? static_cast<const TBitmap&>(*watermark.Picture.Graphic())
        : TBitmap();
    mark.Alpha = watermark.Alpha;
    const auto key = StampKeyColour(options, mark.Colour);
    if (!key)
        throw Exception("no transparency is chosen; give --transparency");
    mark.Key = *key;
    const int w = mark.Colour.Width();
    const int h = mark.Colour.Height();
    // At its own size the mark keeps its key colour and its pixels, and the filter is not looked
    // at.
    if (w == width && h == height)
        return mark;
    if (filter < 1 || filter >= kResampleFilterCount)
        throw Exception("no resampling filter is chosen in the options file; give --filter");

    // Resampling mixes neighbours: a key colour would no longer match at the
    // mark's edges (nor anywhere, as the weights do not sum to exactly one),
    // so keyed pixels become transparent first. Colours are premultiplied
    // by their alpha while they are mixed, so no hidden colour bleeds in.
    const bool keyed = mark.Key != clNoColor;
    if (keyed || !mark.Alpha.empty()) {
        // An opaque plane, so that the keyed pixels have somewhere to be marked transparent.
        if (mark.Alpha.empty())
            mark.Alpha.assign(static_cast<size_t>(w) * h, 255);
        const uint8_t keyBytes[3] = { GetBValue(mark.Key), GetGValue(mark.Key), GetRValue(mark.Key) };
        for (int y = 0; y < h; ++y) {
            uint8_t* row = mark.Colour.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                uint8_t& a = mark.Alpha[static_cast<size_t>(y) * w + x];
                if (keyed && row[3 * x] == keyBytes[0] && row[3 * x + 1] == keyBytes[1]
                    && row[3 * x + 2] == keyBytes[2])
                    a = 0;
                // Adding 127 rounds to the nearest: 200 at alpha 128 is stored as 25727 / 255 =
                // 100.
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<uint8_t>((row[3 * x + c] * a + 127) / 255);
            }
        }
        // The key now lives in the alpha plane; left set, it would also drop mixed pixels that
        // happen to match it.
        mark.Key = clNoColor;
        TBitmap alpha = Resampled(AlphaBitmap(mark.Alpha, w, h), width, height, filter);
        mark.Colour = Resampled(std::move(mark.Colour), width, height, filter);
        mark.Alpha.assign(static_cast<size_t>(width) * height, 0);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = mark.Colour.ScanLine(y);
            const uint8_t* grey = alpha.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                // The three channels of the grey bitmap are equal, so the first one stands for the
                // alpha.
                const unsigned a = grey[3 * x];
                mark.Alpha[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(a);
                // Undoes the premultiplying: 100 at alpha 128 gives 25564 / 128 = 199. A colour
                // that comes out of the resampling above its alpha would pass 255 (130 at 128
                // gives 259), hence the limit. At alpha 0 there is nothing to divide by, and the
                // blend skips the pixel.
                for (int c = 0; c < 3 && a > 0; ++c)
                    row[3 * x + c]
                        = static_cast<uint8_t>(std::min(255u, (row[3 * x + c] * 255u + a / 2) / a));
            }
        }
        return mark;
    }
    mark.Colour = Resampled(std::move(mark.Colour), width, height, filter);
    return mark;
}

template <typename T>
void StampLaidOut(
    TSampleView<T> picture, const TReadyMark& mark, const TMarkLayout& layout, const TStampOptions& options)
{
    const uint8_t* alpha = mark.Alpha.empty() ? nullptr : mark.Alpha.data();
    if (layout.StepX > 0 && layout.StepY > 0) {
        // The first tile may start outside the picture and is clipped by the blend. Tiles 30 wide
        // with 10 between them on a picture 100 wide start at -5, 35 and 75, so 5 pixels are cut
        // at either side.
        for (int64_t y = layout.Y; y < picture.Height; y += layout.StepY)
            for (int64_t x = layout.X; x < picture.Width; x += layout.StepX)
                BlendWatermark(picture, mark.Colour, alpha, mark.Key, static_cast<int>(x),
                    static_cast<int>(y), options.Merge);
    } else {
        BlendWatermark(picture, mark.Colour, alpha, mark.Key, layout.X, layout.Y, options.Merge);
    }
    DrawCrosses(picture, options.Cross);
}

// The template's body is in this source file, so the sample types other files can link to are
// instantiated here.
template void StampLaidOut(TSampleView<uint8_t>, const TReadyMark&, const TMarkLayout&, const TStampOptions&);
template void StampLaidOut(
    TSampleView<uint16_t>, const TReadyMark&, const TMarkLayout&, const TStampOptions&);

void StampLaidOut(
    TBitmap& bitmap, const TReadyMark& mark, const TMarkLayout& layout, const TStampOptions& options)
{
    // A picture with alpha keeps it: the mark goes into its colours only.
    if (!HasAlpha(bitmap))
        bitmap.SetPixelFormat(pf24bit);
    // The view is taken after the conversion, so it describes the format the bitmap now has.
    StampLaidOut(BitmapSamples(bitmap), mark, layout, options);
}
