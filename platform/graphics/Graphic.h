// The graphic classes a picture can hold: the abstract TGraphic and the
// kinds that are not bitmaps (a JPEG image, an icon, a metafile).
#pragma once

#include "platform/graphics/Types.h"

#include <memory>
#include <vector>

class TCanvas;
class TStream;
struct TRGBQuad;

// A palette handle: shared, immutable colour table; null stands for none (0).
using HPALETTE = std::shared_ptr<const std::vector<TRGBQuad>>;

class TGraphic
{
public:
    virtual ~TGraphic() = default;

    virtual const char* ClassName() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }

    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    // Draws the graphic scaled into rect on the canvas (unfiltered).
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

    virtual HPALETTE Palette() const { return nullptr; }
    virtual void SetPalette(HPALETTE) { }

    bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool on) { transparent_ = on; }

    // The graphic's own data inside a component stream's picture block.
    virtual void WriteData(TStream& stream) const = 0;
    virtual void ReadData(TStream& stream) = 0;

private:
    bool transparent_ = false;
};

// True for TBitmap and every class derived from it.
bool IsBitmap(const TGraphic* graphic);
