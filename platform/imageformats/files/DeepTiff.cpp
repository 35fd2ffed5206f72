/*
 * Reads 16-bit grey and RGB TIFFs through libtiff into a QImage of four samples a pixel, and
 * writes such an image back as RGB or RGBA. DecodeDeepTiff does not repeat the tag checks of
 * IsDeepTiff and relies on them: unsigned 16-bit samples, one or three colours, and at most one
 * alpha. Strips, tiles, interleaved samples and separate planes all end in the same small function
 * that places one sample. Failures while decoding or encoding are raised as exceptions, with
 * libtiff's message when there is one.
 */
#include "platform/imageformats/files/DeepTiff.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Orientation.h"
#include "platform/imageformats/common/TiffData.h"
#include "platform/imageformats/files/TiffMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// libtiff writes the value through an untyped pointer, so T must have exactly the width libtiff
// uses for the tag: uint32_t for picture and tile sizes, uint16_t for the others read here. A
// wrong T would corrupt the stack or leave part of the value unset.
template <typename T> T Field(TIFF* tif, ttag_t tag, T fallback)
{
    T value = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// RGB or grey (black is 0), each with or without straight alpha, 16-bit
// unsigned samples, in strips or tiles, side by side or in planes.
bool Deep(TIFF* tif)
{
    uint16_t extraCount = 0;
    // This will point into memory owned by libtiff, so it is not freed here and is read only while
    // the file is open.
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const uint16_t samples = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t photometric = Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0);
    const uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3
        : photometric == PHOTOMETRIC_MINISBLACK             ? 1
                                                            : 0;
    // RGB passes with 3 samples, or with 4 when the fourth is straight alpha. Other colour models
    // get 0 colours and are refused, as is premultiplied alpha. extra[0] is read only once
    // extraCount is known to be 1.
    const bool alphaOk = colours > 0
        && (samples == colours
            || (samples == colours + 1 && extraCount == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA));
    return Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1) == 16 && alphaOk
        && Field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == SAMPLEFORMAT_UINT;
}

} // namespace

bool IsDeepTiff(std::span<const uint8_t> file)
{
    // The signatures contain a zero byte, so they are compared by length and not as C strings.
    // BigTIFF has another version number and does not match.
    const bool signature = file.size() >= 4
        && (std::memcmp(file.data(), "II*\0", 4) == 0 || std::memcmp(file.data(), "MM\0*", 4) == 0);
    if (!signature)
        return false;
    try {
        // bytes is declared before the handle so that it outlives it; libtiff reads from it until
        // the handle is closed.
        TTiffBytes bytes(file);
        const TTiffPtr tif(OpenTiffBytes(bytes));
        return Deep(tif.get());
    } catch (const Exception&) {
        return false; // the 8-bit reader reports what is wrong with it
    }
}

QImage DecodeDeepTiff(std::span<const uint8_t> file, int& orientation)
{
    TTiffBytes bytes(file);
    const TTiffPtr tif(OpenTiffBytes(bytes));
    TIFF* t = tif.get();
    const uint32_t width = Field<uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
    const uint32_t height = Field<uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
    const int samples = Field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    // Grey pictures become RGB: the mark brings colour.
    const int colours = Field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_RGB ? 3 : 1;
    const bool alpha = samples > colours;
    orientation = ValidOrientation(Field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
    if (width == 0 || height == 0)
        throw EInvalidGraphic("The 16-bit TIFF picture is empty");
    // The size checks come before the conversion to int and the allocation, so a refused size
    // costs no memory.
    CheckBitmapSize(width, height);
    CheckTiffData(t, file.size());
    QImage image(static_cast<int>(width), static_cast<int>(height),
        alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (image.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    // Sample s of pixel (x, y): grey goes to all three colours.
    const auto put = [&](uint32_t x, uint32_t y, int s, uint16_t value) {
        auto* out = reinterpret_cast<uint16_t*>(image.scanLine(static_cast<int>(y))) + 4 * x;
        // In a grey picture with alpha, sample 0 fills red, green and blue, and sample 1 goes to
        // the fourth place.
        if (s >= colours)
            out[3] = value;
        else if (colours == 3)
            out[s] = value;
        else
            out[0] = out[1] = out[2] = value;
    };
    if (!alpha)
        image.fill(Qt::white); // the alpha sample of RGBX64 must read as opaque
    const bool planes
        = Field<uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
    // Interleaved RGBA is one plane of 4 samples a pixel; in separate planes it is 4 passes of 1
    // sample a pixel.
    const int planeCount = planes ? samples : 1;
    const int perPixel = planes ? 1 : samples; // samples side by side in one plane
    const auto fail = [&] {
        throw EInvalidGraphic(
            "TIFF: " + (bytes.Message.empty() ? "the picture cannot be read" : bytes.Message));
    };
    if (TIFFIsTiled(t)) {
        const uint32_t tileWidth = Field<uint32_t>(t, TIFFTAG_TILEWIDTH, 0);
        const uint32_t tileHeight = Field<uint32_t>(t, TIFFTAG_TILELENGTH, 0);
        const tmsize_t tileBytes = TIFFTileSize(t);
        // Computed in 64 bits, as the product can exceed 32. An interleaved RGBA tile of 256 by
        // 256 takes 256 * 256 * 4 * 2 = 524288 bytes. libtiff's own tile size must agree, because
        // the buffer is made from this number and TIFFReadTile fills it; the limit is 256 MiB.
        const uint64_t expected = uint64_t { tileWidth } * tileHeight * perPixel * 2;
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0
            || static_cast<uint64_t>(tileBytes) != expected || expected > (uint64_t { 1 } << 28))
            fail();
        std::vector<uint16_t> tile(static_cast<size_t>(expected / 2));
        for (uint32_t ty = 0; ty < height; ty += tileHeight)
            for (uint32_t tx = 0; tx < width; tx += tileWidth)
                for (int plane = 0; plane < planeCount; ++plane) {
                    if (TIFFReadTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0)
                        fail();
                    // Tiles at the right and bottom edges are stored at full size with padding,
                    // which must not reach the image. With a width of 1000 and tiles of 256, the
                    // last one starts at 768 and gives 232 columns.
                    for (uint32_t y = ty; y < std::min(height, ty + tileHeight); ++y)
                        for (uint32_t x = tx; x < std::min(width, tx + tileWidth); ++x) {
                            // Rows in the buffer are a full tileWidth apart, even where the tile
                            // is cut at the edge.
                            const uint16_t* in
                                = tile.data() + (size_t { y - ty } * tileWidth + (x - tx)) * perPixel;
                            for (int k = 0; k < perPixel; ++k)
                                put(x, y, planes ? plane : k, in[k]);
                        }
                }
    } else {
        // Plane by plane: compressed strips are read in order.
        std::vector<uint16_t> row(static_cast<size_t>(width) * perPixel);
        for (int plane = 0; plane < planeCount; ++plane)
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(t, row.data(), y, static_cast<uint16_t>(plane)) != 1)
                    fail();
                // With separate planes k stays 0 and the plane number tells which sample this is.
                for (uint32_t x = 0; x < width; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        put(x, y, planes ? plane : k, row[static_cast<size_t>(x) * perPixel + k]);
            }
    }
    return image;
}

std::vector<uint8_t> EncodeDeepTiff(const QImage& image, const std::optional<TResolution>& resolution)
{
    TTiffMemory memory;
    // RGBA64 has an alpha channel and RGBX64 has none, so an opaque picture is written with three
    // samples.
    const int samples = image.hasAlphaChannel() ? 4 : 3;
    {
        // The handle lives in this inner block so that it is closed before memory.Data is moved
        // out below; closing can still write to memory.
        const TTiffPtr tif(OpenTiffMemory(memory, "wm"));
        TIFF* t = tif.get();
        bool ok = SetRgbTags(t, image.width(), image.height(), samples, 16, resolution);
        std::vector<uint16_t> row(static_cast<size_t>(image.width()) * samples);
        for (int y = 0; ok && y < image.height(); ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
            // Source pixels are four samples apart in either format. Copying only the first three
            // leaves out the filler of RGBX64.
            for (int x = 0; x < image.width(); ++x)
                std::memcpy(
                    row.data() + static_cast<size_t>(x) * samples, in + 4 * x, samples * sizeof(uint16_t));
            ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        // Writing the directory also flushes the last strip, so an error can still appear here
        // after the rows have gone well.
        if (!ok || TIFFWriteDirectory(t) != 1)
            throw EInvalidGraphicOperation(
                "TIFF encoder: " + (memory.Message.empty() ? std::string("write failed") : memory.Message));
    }
    // A member is not moved implicitly on return; without std::move the whole file would be
    // copied.
    return std::move(memory.Data);
}
