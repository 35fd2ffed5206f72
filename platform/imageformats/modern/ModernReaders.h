// The readers of the newer picture formats, over Debian's libraries: WebP
// (libwebp), HEIF/HEIC and AVIF (libheif) and JPEG XL (libjxl). Each gives
// the picture upright (HEIF's rotation and mirror, JPEG XL's orientation
// applied by the library), 24-bit or, with alpha, pf32bit (straight);
// deeper samples are rounded to 8 bits. Damage raises EInvalidGraphic.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

// WebP, lossy or lossless; of an animation, the first frame on its canvas.
TBitmap DecodeWebp(std::span<const uint8_t> file);
// HEIF (HEIC, AVIF): the primary image.
TBitmap DecodeHeif(std::span<const uint8_t> file);
// Whether a HEIF file's primary image has more than 8 bits a sample, and
// that image at 16 bits (samples scaled to the full range, rounded) as
// RGBA64 with straight alpha or RGBX64, upright.
bool IsDeepHeif(std::span<const uint8_t> file);
QImage DecodeDeepHeif(std::span<const uint8_t> file);
// JPEG XL, bare codestream or in its container: the first frame.
TBitmap DecodeJxl(std::span<const uint8_t> file);

// What a HEIF or JPEG XL file carries beside its pixels: EXIF from its TIFF
// header on, the XMP packet, and the colour profile of the pixels decoded
// (none for sRGB). Raises EInvalidGraphic when the file cannot be parsed.
struct TEmbeddedMetadata {
    std::vector<uint8_t> Exif;
    std::vector<uint8_t> Xmp;
    std::vector<uint8_t> Icc;
};
TEmbeddedMetadata HeifMetadata(std::span<const uint8_t> file);
TEmbeddedMetadata JxlMetadata(std::span<const uint8_t> file);

// The picture's size as its header declares it, without decoding it, and
// the memory its library takes to decode it beyond the bitmap, in bytes a
// pixel (measured on 12 MP photographs, with the picture written again
// in its own type); false when the file is of none of
// these types or its header cannot be read.
struct TDeclaredSize {
    int64_t Width = 0;
    int64_t Height = 0;
    int64_t LibraryBytesPerPixel = 0;
};
bool ModernDeclaredSize(std::span<const uint8_t> file, TDeclaredSize& size);
// The same for one type; raise when the header cannot be read.
TDeclaredSize HeifSize(std::span<const uint8_t> file);
TDeclaredSize JxlSize(std::span<const uint8_t> file);

// Whether the bytes start as an ISO media file of the HEIF family (its
// "ftyp" box), and whether it holds AV1 pictures (an AVIF).
bool IsHeifFile(std::span<const uint8_t> head);
bool IsAvifFile(std::span<const uint8_t> head);
bool IsJxlFile(std::span<const uint8_t> head);
