// The readers of the common image formats, one per family. Each decodes a
// whole file held in memory and raises EInvalidGraphic when the file is
// damaged, truncated or of a variant it does not read; nothing is kept of a
// failed decode. The BMP family lives in platform/graphics/BmpCodec.h.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

// PNG through libpng: every colour type and depth, interlaced; palette and
// grey images stay indexed, an alpha channel gives pf32bit.
TBitmap DecodePng(std::span<const uint8_t> file);
// A 16-bit PNG (grey or colour, with or without alpha) at full depth, as
// RGBA64 with its alpha (straight) or RGBX64, samples as stored.
QImage DecodeDeepPng(std::span<const uint8_t> file);
// GIF through giflib: the first frame on its logical screen, indexed.
TBitmap DecodeGif(std::span<const uint8_t> file);
// JPEG through libjpeg-turbo, always 24-bit (greyscale and CMYK converted);
// the second form decodes into an existing bitmap (a JPEG graphic's).
TBitmap DecodeJpeg(std::span<const uint8_t> file);
void DecodeJpegInto(std::span<const uint8_t> file, TBitmap& into);
// TIFF through libtiff: the first image, turned upright by its orientation.
TBitmap DecodeTiff(std::span<const uint8_t> file);
// The stored width and height its first directory declares, read as
// DecodeTiff reads it; none when libtiff cannot read that directory.
std::optional<std::pair<int64_t, int64_t>> DeclaredTiffSize(std::span<const uint8_t> file);
// A BMP file, or a packed DIB without the file header (.dib, .rle).
TBitmap DecodeBmpOrDib(std::span<const uint8_t> file);
// Netpbm P1 to P6.
TBitmap DecodePnm(std::span<const uint8_t> file);
// Truevision TGA (also .icb, .vda, .vst, .win).
TBitmap DecodeTga(std::span<const uint8_t> file);
// ZSoft PCX (also .pcc) and the Word 5.x screen capture (.scr).
TBitmap DecodePcx(std::span<const uint8_t> file);
// SGI image (.sgi, .rgb, .rgba, .bw).
TBitmap DecodeSgi(std::span<const uint8_t> file);
// Windows icon: the largest, deepest entry as ARGB32 with its mask applied.
QImage DecodeIco(std::span<const uint8_t> file);
