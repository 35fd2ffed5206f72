// The file types the stamper writes, and their encoders: PNG (PngWrite.h),
// JPEG (libjpeg), BMP (our own writer), TIFF (libtiff), and WebP, AVIF and
// JPEG XL (cli/ModernEncoders.h). Every encoder takes a
// 24-bit bitmap and gives the file piece by piece to a sink, so a large
// picture's file need never be whole in memory beside the picture.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TPicture;

enum class TOutputFormat { Png, Jpeg, Bmp, Tiff, Webp, Avif, Jxl };

inline constexpr int kDefaultJpegQuality = 90;

// The format of a name given on the command line ("png", "jpg", "jpeg",
// "bmp", "tif", "tiff", "webp", "avif", "jxl"; case ignored).
std::optional<TOutputFormat> OutputFormatByName(std::string_view name);
// The format written for a file name's extension, when we write that type.
std::optional<TOutputFormat> OutputFormatForFile(const std::string& fileName);
// The usual extension, with its dot (".png", ".jpg", ".bmp", ".tif").
const char* OutputExtension(TOutputFormat format);
const char* OutputFormatName(TOutputFormat format); // "PNG", "JPEG", "BMP", "TIFF", "WebP"...
// Whether the type keeps an alpha channel (PNG, TIFF, WebP, AVIF, JPEG XL).
bool OutputHoldsAlpha(TOutputFormat format);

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
    // PNG: whole chunks (the metadata) written before the image data.
    std::span<const uint8_t> PngChunks;
    // TIFF written into a file: a small TIFF of the same layout whose first
    // directory, with the metadata it points to, becomes the picture's own.
    std::span<const uint8_t> TiffHead;
    // WebP, AVIF and JPEG XL: every sample kept, whatever the quality.
    bool Lossless = false;
    // WebP, AVIF and JPEG XL: the metadata their encoders put in (EXIF
    // from its TIFF header on, the XMP packet, the colour profile).
    std::span<const uint8_t> Exif;
    std::span<const uint8_t> Xmp;
    std::span<const uint8_t> Icc;
};

// Where an encoder's bytes go, in file order.
class TByteSink
{
public:
    virtual ~TByteSink() = default;
    virtual void Put(std::span<const uint8_t> bytes) = 0;
    // A regular file, still empty, for a writer that seeks back in it
    // (TIFF writes its directory last); -1 when bytes can only be appended.
    virtual int File() const { return -1; }
};

// Encodes a pf24bit bitmap; the types that hold alpha also take a pf32bit
// one, its fourth byte written as (straight) alpha. quality: JPEG quality 1..100 (ignored by the
// others); a JPEG is written with the chroma sampling asked for (every
// sample from quality 95 on) and Huffman tables made for the picture
// (the standard tables for a picture whose coefficients would take more
// than 64 MiB to hold).
void EncodeImage(const TBitmap& bitmap, TOutputFormat format, int quality, const TEncodeSettings& settings,
    TByteSink& out);
// The same, the whole file in memory.
std::vector<uint8_t> EncodeImage(const TBitmap& bitmap, TOutputFormat format,
    int quality = kDefaultJpegQuality, const TEncodeSettings& settings = {});

// One black pixel in this format: the smallest picture of a layout, for
// writing the metadata a large picture's file will carry.
TBitmap OnePixel(TPixelFormat format);
