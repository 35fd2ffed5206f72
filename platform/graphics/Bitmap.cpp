/*
 * Stores pixels in a single row-padded buffer and builds resizing, format conversion, pixel access
 * and BMP loading and saving on top of it. Size, format, stride and buffer must agree, so resizing
 * and conversion finish the new buffer before they change those fields. Conversion and
 * single-pixel writes pass through 3-byte blue, green, red rows, matched to the colour table for
 * indexed formats. Loading decodes into a separate bitmap and moves it in, so a failed load leaves
 * the old picture standing.
 */
#include "platform/graphics/Bitmap.h"

#include <utility>

#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/BytesView.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelRows.h"

#include <algorithm>
#include <cstring>
#include <new>

void CheckBitmapSize(int64_t width, int64_t height)
{
    // The sides are tested first, so the product cannot overflow 64 bits. Both limits matter:
    // 65535 x 4096 is 268431360 pixels and passes, 65535 x 4097 is 268496895 and exceeds 2^28.
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide
        || width * height > kMaxBitmapPixels)
        throw EInvalidGraphicOperation(
            Format(msg::ImageTooLarge, static_cast<int>(width), static_cast<int>(height)));
}

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    // 15-bit pixels still take two whole bytes each.
    case pf15bit:
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    // pfDevice, pf32bit and pfCustom all count as 32 bits, so a new bitmap, which starts as
    // pfDevice, has 4-byte pixels.
    default:
        return 32;
    }
}

int RowStride(int width, TPixelFormat format)
{
    // Widened to 64 bits because Resize calls this before the size limits are checked. Five 24-bit
    // pixels are 120 bits, which round up to 4 words, so the stride is 16 bytes.
    const int64_t bits = int64_t { width } * BitsPerPixel(format);
    return static_cast<int>(((bits + 31) / 32) * 4);
}

TPixelBuffer NewPixels(int width, int height, TPixelFormat format)
{
    CheckBitmapSize(width, height);
    const auto stride = static_cast<size_t>(RowStride(width, format));
    TPixelBuffer bits(stride * static_cast<size_t>(height));
    // A partly used last byte counts as used: 10 pixels of 1 bit take 2 bytes of a 4-byte stride,
    // and the other 2 are zeroed.
    const size_t used = (static_cast<size_t>(width) * BitsPerPixel(format) + 7) / 8;
    if (used < stride)
        for (int y = 0; y < height; ++y)
            std::memset(bits.data() + y * stride + used, 0, stride - used);
    return bits;
}

std::vector<TRGBQuad> DefaultColorTable(TPixelFormat format)
{
    std::vector<TRGBQuad> table;
    auto add = [&](int r, int g, int b) {
        table.push_back(
            TRGBQuad { static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0 });
    };
    if (format == pf1bit) {
        add(0, 0, 0);
        add(255, 255, 255);
    } else if (format == pf4bit) {
        static const int vga[16][3]
            = { { 0, 0, 0 }, { 128, 0, 0 }, { 0, 128, 0 }, { 128, 128, 0 }, { 0, 0, 128 }, { 128, 0, 128 },
                  { 0, 128, 128 }, { 128, 128, 128 }, { 192, 192, 192 }, { 255, 0, 0 }, { 0, 255, 0 },
                  { 255, 255, 0 }, { 0, 0, 255 }, { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 } };
        for (const auto& c : vga)
            add(c[0], c[1], c[2]);
    } else if (format == pf8bit) {
        // A 6 x 6 x 6 colour cube followed by a ramp of greys.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    add(r * 51, g * 51, b * 51);
        // The cube takes 216 entries and the 40 greys fill up the 256. They run from 6 to 248,
        // since black and white are in the cube already.
        for (int i = 0; i < 40; ++i) {
            const int v = (i + 1) * 255 / 41;
            add(v, v, v);
        }
    }
    return table;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// The canvas is not copied: it is tied to the other bitmap object, and this one makes its own when
// first asked.
TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(other)
    , width_(other.width_)
    , height_(other.height_)
    , format_(other.format_)
    , stride_(other.stride_)
    , bits_(other.bits_)
    , colorTable_(other.colorTable_)
{
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    if (this != &other) {
        TGraphic::operator=(other);
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        stride_ = other.stride_;
        bits_ = other.bits_;
        colorTable_ = other.colorTable_;
    }
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphic(other)
{
    *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this != &other) {
        TGraphic::operator=(other);
        // Zeroing the source's size and stride keeps them in step with its emptied buffer. It
        // keeps its format, and Resize gives it a default colour table again if that format is
        // indexed.
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_ = other.format_;
        stride_ = std::exchange(other.stride_, 0);
        bits_ = std::move(other.bits_);
        colorTable_ = std::move(other.colorTable_);
        other.colorTable_.clear();
        canvas_.reset(); // a canvas drew on the old pixels
        other.canvas_.reset();
    }
    return *this;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const
{
    canvas.StretchBitmap(rect, *this);
}

void TBitmap::SetWidth(int width)
{
    if (width != width_)
        Resize(width, height_);
}

void TBitmap::SetHeight(int height)
{
    if (height != height_)
        Resize(width_, height);
}

void TBitmap::SetSize(int width, int height)
{
    if (width != width_ || height != height_)
        Resize(width, height);
}

void TBitmap::Resize(int width, int height)
{
    // Negative sizes count as 0 and do not raise.
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int stride = RowStride(width, format_);
    // Raises when the size is beyond the limits, at a point where no member has changed yet.
    TPixelBuffer bits = NewPixels(width, height, format_);
    if (IsIndexed(format_) && colorTable_.empty())
        colorTable_ = DefaultColorTable(format_);

    // New pixels are white; the old ones that still fit keep their place.
    uint8_t fill = 0xFF;
    // In indexed formats white is whichever table entry lies nearest to it, repeated through the
    // byte. With 4-bit pixels and white at index 3 the fill is 0x33.
    if (IsIndexed(format_)) {
        pixelrows::NearestIndex nearest(colorTable_);
        const uint8_t white = nearest(255, 255, 255);
        const int bpp = BitsPerPixel(format_);
        fill = 0;
        for (int i = 0; i < 8 / bpp; ++i)
            fill = static_cast<uint8_t>(fill | (white << (i * bpp)));
    }
    if (!bits.empty()) // an empty buffer has no address to pass on
        std::memset(bits.data(), fill, bits.size());
    const int keepRows = std::min(height, height_);
    const int keepBytes = std::min(stride, (std::min(width, width_) * BitsPerPixel(format_)) / 8);
    // keepBytes is 0 when either width is: then bits_ may hold no buffer at all.
    for (int y = 0; keepBytes > 0 && y < keepRows; ++y)
        std::memcpy(bits.data() + static_cast<size_t>(y) * stride,
            bits_.data() + static_cast<size_t>(y) * stride_, static_cast<size_t>(keepBytes));
    // Switched over only now, because the copy above still needs the old buffer, size and stride.
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    stride_ = stride;
}

// Each row is expanded to 3 bytes a pixel with the old format and table, then packed into the new
// format. An indexed target gets the default table, so custom colours move to their nearest
// standard ones, and the fourth byte of 32-bit pixels is not carried over.
void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == format_)
        return;
    std::vector<TRGBQuad> table = IsIndexed(format) ? DefaultColorTable(format) : std::vector<TRGBQuad> {};
    const int stride = RowStride(width_, format);
    // Every row is converted below: the new pixels need no filling first.
    TPixelBuffer bits = NewPixels(width_, height_, format);
    pixelrows::NearestIndex nearest(table);
    std::vector<uint8_t> row(static_cast<size_t>(width_) * 3);
    // Rows without pixels hold no buffer to convert.
    for (int y = 0; width_ > 0 && y < height_; ++y) {
        pixelrows::ToBGR(
            format_, colorTable_, bits_.data() + static_cast<size_t>(y) * stride_, width_, row.data());
        pixelrows::FromBGR(
            format, &nearest, row.data(), width_, bits.data() + static_cast<size_t>(y) * stride);
    }
    // The loop reads the old format, stride, buffer and table, so they may change only after the
    // last row.
    format_ = format;
    stride_ = stride;
    bits_ = std::move(bits);
    colorTable_ = std::move(table);
}

// Height 0 makes every y raise. With width 0 and some height the check passes although the rows
// have no bytes, so callers must not read through the result.
uint8_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= height_)
        throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return bits_.data() + static_cast<size_t>(y) * stride_;
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    // The cast lets both overloads share one range check; the other overload changes nothing
    // itself.
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

// Pixels keep their index values, so a new table recolours the image without touching the buffer.
void TBitmap::SetColorTable(std::vector<TRGBQuad> table)
{
    colorTable_ = std::move(table);
}

HPALETTE TBitmap::Palette() const
{
    if (!IsIndexed(format_) || colorTable_.empty())
        return nullptr;
    // The caller gets a copy, which later changes to this bitmap's table do not reach.
    return std::make_shared<const std::vector<TRGBQuad>>(colorTable_);
}

void TBitmap::SetPalette(HPALETTE palette)
{
    // Only indexed bitmaps have a colour table for a palette to fill.
    if (!palette || !IsIndexed(format_))
        return;
    // At most as many entries as the depth can address: a 4-bit bitmap takes the first 16 of a
    // 256-entry palette. A shorter palette gives a shorter table.
    const size_t entries = size_t { 1 } << BitsPerPixel(format_);
    colorTable_.assign(
        palette->begin(), palette->begin() + static_cast<ptrdiff_t>(std::min(entries, palette->size())));
}

// Without rows or without columns there is no such pixel, and the result is clNoColor.
TColor TBitmap::TransparentColor() const
{
    return height_ > 0 ? GetPixel(0, height_ - 1) : clNoColor;
}

TCanvas& TBitmap::Canvas()
{
    // Made once and then reused. The canvas holds a pointer to this object, so the returned
    // reference must not outlive the bitmap or a move that resets it.
    if (!canvas_)
        canvas_ = std::make_unique<TCanvas>(this);
    return *canvas_;
}

TColor TBitmap::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return clNoColor;
    const uint8_t* row = bits_.data() + static_cast<size_t>(y) * stride_;
    uint8_t bgr[3];
    // Convert just the one pixel: start at the byte holding x.
    const int bpp = BitsPerPixel(format_);
    // Pixels of 8 bits and more start on a byte of their own. Smaller ones share bytes, so the row
    // is converted from its start up to x: for x = 5 that is 6 pixels, and the wanted one lies at
    // bytes 15 to 17.
    if (bpp >= 8) {
        pixelrows::ToBGR(format_, colorTable_, row + static_cast<size_t>(x) * (bpp / 8), 1, bgr);
    } else {
        std::vector<uint8_t> line(static_cast<size_t>(x + 1) * 3);
        pixelrows::ToBGR(format_, colorTable_, row, x + 1, line.data());
        std::memcpy(bgr, line.data() + 3 * x, 3);
    }
    return RGB(bgr[2], bgr[1], bgr[0]);
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    color = ColorToRGB(color);
    // The whole row is expanded and packed again for one pixel, so the cost grows with the width.
    // In indexed formats the colour written is the nearest one in the table.
    std::vector<uint8_t> line(static_cast<size_t>(width_) * 3);
    ReadRowBGR(y, line.data());
    line[3 * x] = GetBValue(color);
    line[3 * x + 1] = GetGValue(color);
    line[3 * x + 2] = GetRValue(color);
    WriteRowBGR(y, line.data());
}

void TBitmap::ReadRowBGR(int y, uint8_t* out) const
{
    pixelrows::ToBGR(format_, colorTable_, ScanLine(y), width_, out);
}

void TBitmap::WriteRowBGR(int y, const uint8_t* in)
{
    // Built anew for each row from the current table, which makes writing many rows of an indexed
    // bitmap costlier.
    pixelrows::NearestIndex nearest(colorTable_);
    pixelrows::FromBGR(format_, &nearest, in, width_, ScanLine(y));
}

void TBitmap::SaveToStream(TStream& stream) const
{
    WriteBmp(*this, stream);
}

std::vector<uint8_t> TBitmap::SaveToBytes() const
{
    return EncodeBmp(*this);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    // Everything from the current position to the end is taken as the file, so nothing that
    // follows the bitmap is left to read.
    const int64_t size = stream.Size() - stream.Position();
    std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
    stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    *this = DecodeBmp(data);
}

// Writes the file's length as 4 little-endian bytes, then the file. ReadData relies on that length
// to find the end, so BmpFileSize must match what WriteBmp writes.
void TBitmap::WriteData(TStream& stream) const
{
    // Row by row: a compressing stream takes the rows where they lie.
    const uint32_t length = BmpFileSize(*this);
    const uint8_t le[4] = { static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
        static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24) };
    ReserveInMemory(stream, 4 + int64_t { length });
    stream.WriteBuffer(le, 4);
    WriteBmp(*this, stream);
}

void TBitmap::ReadData(TStream& stream)
{
    uint8_t le[4];
    stream.ReadBuffer(le, 4);
    // The top byte is made unsigned before shifting, so 0x80 and above do not land in the sign bit
    // of an int.
    const uint32_t length = le[0] | (le[1] << 8) | (le[2] << 16) | (uint32_t { le[3] } << 24);
    // The length must lie within what the stream holds before anything is allocated.
    if (length > static_cast<uint64_t>(stream.Size() - stream.Position()))
        throw EInvalidGraphic(msg::InvalidBitmap);
    try {
        // From memory the file is decoded where it lies; from another stream
        // its rows are read straight into the pixels.
        if (const auto inMemory = TakeBytesInMemory(stream, length))
            *this = DecodeBmp(*inMemory);
        else
            *this = ReadBmp(stream, length);
    } catch (const EInvalidGraphicOperation&) {
        // Size errors met while decoding are reported as invalid data, the same type as the other
        // format errors.
        throw EInvalidGraphic(msg::InvalidBitmap);
    }
}

void TBitmap::Adopt(
    int width, int height, TPixelFormat format, TPixelBuffer bits, std::vector<TRGBQuad> colorTable)
{
    CheckBitmapSize(width, height);
    // The buffer must hold exactly stride times height bytes, padding included: 5 x 2 pixels at 24
    // bits need 32. Both checks come before any member changes.
    if (bits.size() != static_cast<size_t>(RowStride(width, format)) * static_cast<size_t>(height))
        throw EInvalidGraphicOperation("Bitmap data does not match its size");
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = RowStride(width, format);
    bits_ = std::move(bits);
    colorTable_ = std::move(colorTable);
    if (IsIndexed(format_) && colorTable_.empty())
        colorTable_ = DefaultColorTable(format_);
}

// True for classes derived from TBitmap too, and false for null.
bool IsBitmap(const TGraphic* graphic)
{
    return dynamic_cast<const TBitmap*>(graphic) != nullptr;
}
