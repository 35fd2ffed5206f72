// The stamp command over explicit inputs: the main window gathers them from
// its controls, the command-line stamper from its options, and both get the
// same bytes.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/SampleView.h"

#include <optional>

struct TStampOptions {
    int Position = 0; // 0 Current, 1 Top left, 2 Top right, 3 Bottom left, 4 Bottom right, 5 Centre
    int Margin = 10; // pixels
    int Transparency = 1; // 0 none, 1 the watermark's pixel (0, 0), 2 SelectedColor
    TColor SelectedColor = clWhite;
    int Merge = 3; // tenths
    int Cross = 0; // 0 none, 1 diagonal, 2 vertical, 3 both
};

// What the command reads of the watermark panel: its picture, frame flag and
// outer rectangle in the main window's client coordinates.
struct TStampPanel {
    TPicture* Picture = nullptr;
    bool Frame = false;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// The main picture control: its client size and the window's scroll positions.
struct TStampView {
    int ClientWidth = 0;
    int ClientHeight = 0;
    int ScrollX = 0;
    int ScrollY = 0;
};

enum class TStampOutcome {
    Completed, // merged (or refused by the blend), crosses drawn: repaint and paste back
    // Stopped silently before merging, nothing more to do; why:
    NoWatermark, // the panel holds no picture
    NoMainPicture,
    Framed, // the watermark is larger than its panel
    PictureScaled, // the main picture is not shown pixel for pixel
    NoPlacement, // no position or transparency mode chosen
};

// Where the watermark's top-left pixel goes, or none for a mode outside 0..5.
std::optional<TPoint> StampPlacement(const TStampOptions& options, int pictureWidth, int pictureHeight,
    const TStampPanel& panel, const TStampView& view);
// The key colour for the transparency mode, or none for a mode outside 0..2.
std::optional<TColor> StampKeyColour(const TStampOptions& options, TBitmap& watermark);
// Draws the cross lines of the mode in grey over the whole picture (grey
// 128 widened to the sample: x 257 at 16 bits); a fourth channel is left
// alone.
template <typename T> void DrawCrosses(TSampleView<T> picture, int crossMode);
extern template void DrawCrosses(TSampleView<uint8_t>, int);
extern template void DrawCrosses(TSampleView<uint16_t>, int);
// The same over a 24- or 32-bit bitmap.
void DrawCrosses(TBitmap& picture, int crossMode);

// Runs the stamp command on the main picture in place. Errors (above all a
// watermark above the top edge) propagate with nothing drawn after them.
TStampOutcome StampPicture(
    TPicture& mainPicture, const TStampPanel& panel, const TStampOptions& options, const TStampView& view);
