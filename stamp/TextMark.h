// Text marks: a line of text drawn with antialiasing on a transparent
// ground, optionally outlined, as a watermark that blends pixel by pixel.
// Qt's font machinery draws it into an image in memory; no display is used.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"

#include <optional>
#include <string>

struct TTextMarkStyle {
    std::string Text;
    std::string Font = "DejaVu Sans"; // a family name; the nearest installed one is used
    int Size = 48; // points at 72 dpi: one point is one pixel
    TColor Colour = clWhite;
    std::optional<TColor> Outline;
};

// A 32-bit bitmap whose fourth byte is the alpha, just large enough for the
// text and its outline. Pixels the text leaves fully transparent hold a
// colour that is neither the text's nor the outline's (white when it can
// be), so a program that ignores the alpha can still key it out as the
// watermark's top-left colour. Raises for an empty text or size.
TBitmap RenderTextMark(const TTextMarkStyle& style);
