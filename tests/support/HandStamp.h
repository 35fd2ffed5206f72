// A stamp worked out by hand from the stamping rules, independent of the
// stamping code, for tests that need the expected picture of a whole stamp:
// placement by position mode and margin, one colour keyed out, the blend in
// tenths rounded down, and the grey vertical cross.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <QImage>
#include <gtest/gtest.h>

#include <optional>

namespace testing_support
{

struct HandStampSettings {
    int Position = 0; // 0 current, 1 top left, 2 top right, 3 bottom left, 4 bottom right, 5 centre
    int Margin = 0;
    int PanelWidth = 0; // the panel's outer size places the watermark
    int PanelHeight = 0;
    int CurrentLeft = 0; // the panel's place in mode 0
    int CurrentTop = 0;
    std::optional<QRgb> Key; // watermark pixels of this colour leave the picture as it was
    int Merge = 3;
    bool VerticalCross = false; // the only cross modelled: diagonal lines depend on the line drawer
};

// 40 x 24, drawn by hand: the top-left pixel is white; the other corners are
// red, green and blue; inside a gradient with white dots, and one pixel one
// unit off white.
QImage HandMadeWatermark();

// The picture stamped with the watermark. The watermark must lie inside the
// picture (the reference does not model the edge rules).
QImage HandStamp(const QImage& picture, const QImage& watermark, const HandStampSettings& settings);

// Pixel by pixel, through the bitmap's own pixel access.
QImage ToQImage(const TBitmap& bitmap);
TBitmap ToBitmap(const QImage& image);

// Same size and the same RGB in every pixel; the failure names the first difference.
::testing::AssertionResult SameRgb(const QImage& got, const QImage& want);

} // namespace testing_support
