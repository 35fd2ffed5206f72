// Pieces every image reader shares: its error, the size check that comes
// before any allocation, a bitmap filled row by row, and small pixel helpers.
#pragma once

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imageformats
{

// "Invalid <kind> image: <why>" as an EInvalidGraphic.
[[noreturn]] void Fail(const char* kind, const std::string& why);
// The text ByteReader raises when a file of that kind ends too soon.
std::string Truncated(const char* kind);

// A declared size beyond the bitmap limits fails here, before allocation,
// with the same text as CheckBitmapSize but as EInvalidGraphic.
void CheckImageSize(int64_t width, int64_t height);

// The pixels of a new bitmap, rows top-down, zeroed; handed to a TBitmap at the end.
class BitmapRows
{
public:
    BitmapRows(int width, int height, TPixelFormat format);
    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat Format() const { return format_; }
    size_t Stride() const { return stride_; }
    uint8_t* Row(int y) { return bits_.data() + static_cast<size_t>(y) * stride_; }
    TBitmap Finish(std::vector<TRGBQuad> table = {});
    // Hands the pixels to an existing bitmap (a member of another graphic).
    void FinishInto(TBitmap& target, std::vector<TRGBQuad> table = {});

private:
    int width_;
    int height_;
    TPixelFormat format_;
    size_t stride_;
    std::vector<uint8_t> bits_;
};

// The smallest indexed format that holds `colours` different indices.
TPixelFormat IndexedFormat(int colours);
// `entries` greys from black to white, evenly spaced.
std::vector<TRGBQuad> GreyTable(int entries, bool inverted = false);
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

} // namespace imageformats
