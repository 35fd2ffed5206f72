// Device-independent bitmaps: our own pixel storage with the platform's pixel
// formats, palette, scan lines and BMP file reading and writing.
//
// Rows lie top-down in one buffer, each padded to a multiple of 4 bytes as in
// a BMP file. Callers reach rows only through ScanLine and ScanLineDistance.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TRGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
    bool operator==(const TRGBQuad&) const = default;
};

// Largest bitmaps we agree to hold: 65535 pixels a side, 2^28 pixels in all.
inline constexpr int kMaxBitmapSide = 65535;
inline constexpr int64_t kMaxBitmapPixels = int64_t { 1 } << 28;
// Raises when a declared size is beyond those limits (before anything is allocated).
void CheckBitmapSize(int64_t width, int64_t height);

int BitsPerPixel(TPixelFormat format);
// 1, 4 and 8 bits: pixels are indexes into a colour table.
inline bool IsIndexed(TPixelFormat format)
{
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

class TBitmap : public TGraphic
{
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    // Moving hands over the pixels without copying them; the source is left empty.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;

    const char* ClassName() const override { return "TBitmap"; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    // Size changes keep the pixels that still fit; new pixels are white.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format, keeping the image; no change
    // when the bitmap has that format already.
    void SetPixelFormat(TPixelFormat format);

    // Row y's first byte; "Scan line index out of range" outside 0..Height-1.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    // Signed distance in bytes from one row to the next one down.
    ptrdiff_t ScanLineDistance() const { return static_cast<ptrdiff_t>(stride_); }
    int BytesPerRow() const { return stride_; }

    // Colour table of the indexed formats (1, 4 and 8 bits); empty otherwise.
    const std::vector<TRGBQuad>& ColorTable() const { return colorTable_; }
    void SetColorTable(std::vector<TRGBQuad> table);

    HPALETTE Palette() const override;
    void SetPalette(HPALETTE palette) override;

    // The colour left out when drawn transparently: that of the bottom-left pixel.
    TColor TransparentColor() const;

    TCanvas& Canvas();

    // Colour of pixel (x, y), -1 outside; and writing one pixel.
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);
    // Row y as 3-byte blue, green, red pixels (out holds 3 * Width bytes).
    void ReadRowBGR(int y, uint8_t* out) const;
    void WriteRowBGR(int y, const uint8_t* in);

    // A complete BMP file (what the "TBitmap" picture data holds).
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    std::vector<uint8_t> SaveToBytes() const;

    void WriteData(TStream& stream) const override;
    void ReadData(TStream& stream) override;

    void Assign(const TBitmap& other) { *this = other; }
    // Takes over the pixels of a decoded image (no copy).
    void Adopt(
        int width, int height, TPixelFormat format, TPixelBuffer bits, std::vector<TRGBQuad> colorTable);
    void Adopt(int width, int height, TPixelFormat format, std::vector<uint8_t> bits,
        std::vector<TRGBQuad> colorTable)
    {
        Adopt(width, height, format, TPixelBuffer(std::move(bits)), std::move(colorTable));
    }

private:
    void Resize(int width, int height);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pfDevice;
    int stride_ = 0;
    TPixelBuffer bits_;
    std::vector<TRGBQuad> colorTable_;
    mutable std::unique_ptr<TCanvas> canvas_;
};

// Row stride of a BMP-style row: bits rounded up to whole 32-bit words.
int RowStride(int width, TPixelFormat format);
// Pixels for a bitmap of that size and format, left unwritten for the caller
// to fill; only the padding at the end of each row is zeroed, so that no
// stale bytes reach a file. The size is checked against the limits first.
TPixelBuffer NewPixels(int width, int height, TPixelFormat format);
// The standard colour table for a new indexed bitmap of that format.
std::vector<TRGBQuad> DefaultColorTable(TPixelFormat format);
