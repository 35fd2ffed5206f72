// The graphic kinds that are not bitmaps: a JPEG image, an icon and a
// metafile. Each keeps its file's bytes (its data in a component stream) and
// draws itself; decoding and playing come from the image readers, which set
// the hooks below when they register.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

#include <QImage>

#include <functional>
#include <span>
#include <vector>

class QPainter;
class QRectF;

class TJPEGImage : public TGraphic
{
public:
    const char* ClassName() const override { return "TJPEGImage"; }
    int Width() const override { return bitmap.Width(); }
    int Height() const override { return bitmap.Height(); }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void WriteData(TStream& stream) const override; // 4-byte length, JPEG file
    void ReadData(TStream& stream) override;

    std::vector<uint8_t> data; // the JPEG file
    TBitmap bitmap; // its decoded pixels

    static inline std::function<TBitmap(std::span<const uint8_t>)> Decoder;
};

class TIcon : public TGraphic
{
public:
    const char* ClassName() const override { return "TIcon"; }
    int Width() const override { return image.width(); }
    int Height() const override { return image.height(); }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void WriteData(TStream& stream) const override; // the .ico file
    void ReadData(TStream& stream) override;

    std::vector<uint8_t> data; // the .ico file
    QImage image; // chosen image, ARGB32 with the AND mask applied

    static inline std::function<QImage(std::span<const uint8_t>)> Decoder;
};

class TMetafile : public TGraphic
{
public:
    const char* ClassName() const override { return "TMetafile"; }
    int Width() const override { return width; }
    int Height() const override { return height; }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafile>(*this); }
    // Plays the records into rect at that size: scaling re-renders.
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void WriteData(TStream& stream) const override; // the metafile's bytes
    void ReadData(TStream& stream) override;

    std::vector<uint8_t> data;
    bool enhanced = true;
    int width = 0;
    int height = 0;

    // Fills width, height and enhanced from data; raises when it is not a metafile.
    static inline std::function<void(TMetafile&)> Parser;
    static inline std::function<void(const TMetafile&, QPainter&, const QRectF&)> Player;
};
