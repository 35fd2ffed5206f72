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

// How often a JPEG samples colour against brightness, across and down:
// 1 x 1 keeps every colour sample (4:4:4), 2 x 2 one in four (4:2:0).
struct TChromaSampling {
    int H = 2;
    int V = 2;
};

// Pixels per inch or per centimetre, across and down.
struct TResolution {
    bool PerInch = true;
    double X = 0;
    double Y = 0;
};

// What an encoder is told besides the pixels.
struct TEncodeSettings {
    TChromaSampling Chroma;
    std::optional<TResolution> Resolution; // none: the type's default (none written)
};

// Encodes a pf24bit bitmap; PNG and TIFF also take a pf32bit one, its fourth byte
// written as (straight) alpha. quality: JPEG quality 1..100 (ignored by the
// others); a JPEG is written with the chroma sampling asked for (every
// sample from quality 95 on) and Huffman tables made for the picture.
std::vector<uint8_t> EncodeImage(const TBitmap& bitmap, TOutputFormat format,
    int quality = kDefaultJpegQuality, const TEncodeSettings& settings = {});

// The picture's graphic as a 24-bit bitmap: bitmaps of other depths are
// converted, other graphics (JPEG, icon, metafile) drawn at their size.
TBitmap PictureToBitmap24(TPicture& picture);
