// BMP files: writing the plain form the watermark file holds, and reading
// every common variant (OS/2 and Windows headers v1 to v5, 1 to 32 bits,
// RLE4, RLE8, bit fields, top-down rows, short colour tables).
#pragma once

#include "platform/graphics/Bitmap.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class TStream;

// BITMAPFILEHEADER, BITMAPINFOHEADER, colour table (indexed formats) or bit
// masks (16-bit 5-6-5), then the rows bottom-up, each padded to 4 bytes.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);
// The same file in pieces, in file order: the headers with the colour
// table, then each row where it lies, so the file is never whole in memory.
void EncodeBmp(const TBitmap& bitmap, const std::function<void(std::span<const uint8_t>)>& put);
// The size of that file, and the file written to a stream row by row.
uint32_t BmpFileSize(const TBitmap& bitmap);
void WriteBmp(const TBitmap& bitmap, TStream& stream);

// A complete BMP file ("BM" and the file header first).
TBitmap DecodeBmp(std::span<const uint8_t> file);
// The info header onwards, without a file header (as in a .dib without one,
// an icon's image or a clipboard DIB). pixelOffset is relative to `dib`'s start
// (0 means the pixels follow the colour table). pixelsEnd, when given,
// receives the offset just past the pixels read (where an icon's mask starts).
// Damaged data raises EInvalidGraphic, also for sizes beyond CheckBitmapSize.
TBitmap DecodeDib(std::span<const uint8_t> dib, size_t pixelOffset = 0, size_t* pixelsEnd = nullptr);
// A BMP file of `length` bytes read from a stream: a plain file's rows go
// straight into the bitmap's pixels; any other is read whole and decoded as
// DecodeBmp does, with the same results and errors. A stream that ends
// early fails with "Stream read error".
TBitmap ReadBmp(TStream& stream, size_t length);
