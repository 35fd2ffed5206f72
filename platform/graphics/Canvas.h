// The drawing surface of a bitmap: pixels, lines, frames, graphics and text.
// Lines and bitmap drawing are our own code, exact to the pixel; text,
// metafiles and alpha images go through QPainter on a view of the pixels.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Types.h"

#include <functional>
#include <string>

class QPainter;
class QImage;
class QFont;
class TBitmap;
class TGraphic;

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
};

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11; // negative: character height in pixels (8 points at 96 dpi)
    TColor Color = clWindowText;
    QFont ToQFont() const;
};

class TCanvas
{
public:
    explicit TCanvas(TBitmap* target)
        : target_(target)
    {
    }

    TPen Pen;
    TBrush Brush;
    TFont Font;

    TBitmap& Target() { return *target_; }

    // Colour of a pixel, -1 outside the bitmap.
    TColor Pixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);

    void MoveTo(int x, int y) { penPos_ = { x, y }; }
    // A line in the pen's colour to (x, y), whose end point is not drawn,
    // clipped at the edges; the pen then stands at (x, y).
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }

    void Draw(int x, int y, const TGraphic& graphic);
    void StretchDraw(const TRect& rect, const TGraphic& graphic);
    // A 1-pixel outline of rect in the brush colour.
    void FrameRect(const TRect& rect);
    void FillRect(const TRect& rect);

    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    void TextOut(int x, int y, const std::string& text);

    // Nearest-neighbour copy of a bitmap into rect, leaving out its
    // transparent colour when the bitmap is transparent.
    void StretchBitmap(const TRect& rect, const TBitmap& source);
    // Draws an image with alpha (icons, rendered graphics) scaled into rect.
    void DrawImage(const TRect& rect, const QImage& image);
    // Runs fn with a QPainter on the bitmap's pixels.
    void WithPainter(const std::function<void(QPainter&)>& fn);

private:
    void PlotRun(int y, int x0, int x1, TColor rgb); // x0..x1 inclusive

    TBitmap* target_;
    TPoint penPos_;
};
