// The kit every image reader uses, the common and the legacy family alike:
// its error, the size check that comes before any allocation, a bitmap
// filled row by row, sample scaling, and the guarded registration with the
// picture loader.
#pragma once

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imageformats
{

// Every reader's error reads "<kind> is not valid: <why>", where kind names
// the file ("TGA image", "Windows metafile"); raised as EInvalidGraphic.
[[noreturn]] void Fail(const char* kind, const std::string& why);
// The same error for a file that ends too soon, and its text for ByteReader.
[[noreturn]] void FailTruncated(const char* kind);
std::string Truncated(const char* kind);

// A declared size beyond the bitmap limits fails here, before allocation,
// with the same text as CheckBitmapSize but as EInvalidGraphic.
void CheckImageSize(int64_t width, int64_t height);

// Asks the system for all pages of a large fresh buffer (1 MB or more) in
// one call, rather than one fault at a time as the first writes would.
void Prefault(uint8_t* data, size_t size);

// The pixels of a new bitmap, rows top-down, zeroed; handed to a TBitmap at the end.
class BitmapRows
{
public:
    // `spare` bytes more after the last row, for a decoder that needs room
    // beyond the pixels while it works; given up by Finish.
    BitmapRows(int width, int height, TPixelFormat format, size_t spare = 0);
    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat Format() const { return format_; }
    size_t Stride() const { return stride_; }
    uint8_t* Row(int y) { return bits_.data() + static_cast<size_t>(y) * stride_; }
    uint8_t* Bits() { return bits_.data(); }
    TBitmap Finish(std::vector<TRGBQuad> table = {});
    // Hands the pixels to an existing bitmap (a member of another graphic).
    void FinishInto(TBitmap& target, std::vector<TRGBQuad> table = {});

private:
    int width_;
    int height_;
    TPixelFormat format_;
    size_t stride_;
    TPixelBuffer bits_;
};

// A new bitmap of a size read from a file, checked before it is narrowed to int.
BitmapRows RowsFor(int64_t width, int64_t height, TPixelFormat format);

// The smallest indexed format that holds `colours` different indices.
TPixelFormat IndexedFormat(int colours);
// A sample of 0..max as a byte: v * 255 / max rounded to the nearest (halves up).
inline uint8_t ScaleToByte(uint32_t v, uint32_t max)
{
    return static_cast<uint8_t>((uint64_t { std::min(v, max) } * 255 + max / 2) / max);
}
inline uint8_t Scale16(uint32_t v)
{
    return ScaleToByte(v, 65535);
}
// An n-bit sample (1..16) to 8 bits.
inline uint8_t ScaleBits(uint32_t v, int bits)
{
    return ScaleToByte(v, (1u << bits) - 1);
}
// `entries` greys from black to white, evenly spaced, each rounded to the nearest byte.
std::vector<TRGBQuad> GreyTable(int entries, bool inverted = false);
inline TRGBQuad Quad(uint8_t r, uint8_t g, uint8_t b)
{
    return TRGBQuad { b, g, r, 0 };
}
// Packs one index per byte into a row of an indexed format (most significant bits first).
void PackIndices(const uint8_t* indices, int width, TPixelFormat format, uint8_t* row);
// Reverses the order of the pixels of a row of whole-byte pixels.
void MirrorRow(uint8_t* row, int width, int bytesPerPixel);

// Runs a reader, turning the errors of allocation and of the bitmap size
// check into the picture loader's errors.
template <typename F> auto Guarded(F&& read)
{
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    } catch (const EInvalidGraphicOperation& e) {
        throw EInvalidGraphic(e.Message);
    }
}

// Registers a reader with the picture loader, always behind Guarded, so
// that every family raises the same errors for the same faults.
void RegisterReader(const char* extension, const char* description, TGraphicReader read);
using BitmapDecoder = TBitmap (*)(std::span<const uint8_t>);
// The reader of a format whose decoder gives a bitmap.
TGraphicReader BitmapReader(BitmapDecoder decode);

} // namespace imageformats
