// The file types the stamper writes, and their encoders: PNG (libpng), JPEG
// (libjpeg), BMP (our own writer) and TIFF (libtiff). Every encoder takes a
// 24-bit bitmap and gives the whole file in memory, so the file itself can be
// written in one go and put in place atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TBitmap;
class TPicture;

enum class TOutputFormat { Png, Jpeg, Bmp, Tiff };

inline constexpr int kDefaultJpegQuality = 90;

// The format of a name given on the command line ("png", "jpg", "jpeg",
// "bmp", "tif", "tiff"; case ignored).
std::optional<TOutputFormat> OutputFormatByName(std::string_view name);
// The format written for a file name's extension, when we write that type.
std::optional<TOutputFormat> OutputFormatForFile(const std::string& fileName);
// The usual extension, with its dot (".png", ".jpg", ".bmp", ".tif").
const char* OutputExtension(TOutputFormat format);
const char* OutputFormatName(TOutputFormat format); // "PNG", "JPEG", "BMP", "TIFF"

// Encodes a pf24bit bitmap; PNG also takes a pf32bit one, its fourth byte
// written as (straight) alpha. quality: JPEG quality 1..100 (ignored by the others).
std::vector<uint8_t> EncodeImage(
    const TBitmap& bitmap, TOutputFormat format, int quality = kDefaultJpegQuality);

// The picture's graphic as a 24-bit bitmap: bitmaps of other depths are
// converted, other graphics (JPEG, icon, metafile) drawn at their size.
TBitmap PictureToBitmap24(TPicture& picture);
