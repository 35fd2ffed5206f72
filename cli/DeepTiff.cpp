/*
 * Recognises, decodes and encodes TIFF pictures of 16-bit samples in memory through libtiff.
 * IsDeepTiff is the gate: DecodeDeepTiff does not repeat its layout test, so a file has to pass it
 * first. The decoder spreads grey or RGB rows over four-sample pixels, and EncodeDeepTiff packs
 * such pixels into three or four samples. Each function declares its TTiffMemory before the
 * handle, so the handle is closed while the memory still exists.
 */
#include "cli/DeepTiff.h"

#include "cli/TiffMemory.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

#include <cstring>
#include <memory>

namespace
{

struct TTiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// T must be the exact type libtiff stores for the tag (16 bits for most here, 32 for width and
// height), since the pointer passes through a variadic call that checks nothing.
template <typename T> T Field(TIFF* tif, ttag_t tag, T fallback)
{
    T value = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// RGB or grey (black is 0), each with or without straight alpha, 16-bit
// unsigned samples side by side, in strips.
bool Deep(TIFF* tif)
{
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const uint16_t samples = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t photometric = Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0);
    const uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3
        : photometric == PHOTOMETRIC_MINISBLACK             ? 1
                                                            : 0;
    // RGB passes with 3 samples, or with 4 when the one extra is unassociated alpha; grey likewise
    // with 1 or 2. Other photometrics have colours 0 and fail. extra is read only once extraCount
    // is known to be 1.
    const bool alphaOk = colours > 0
        && (samples == colours
            || (samples == colours + 1 && extraCount == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA));
    return !TIFFIsTiled(tif) && Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1) == 16 && alphaOk
        && Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_CONTIG
        && Field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == SAMPLEFORMAT_UINT;
}

TTiffPtr Open(TTiffMemory& memory, std::span<const uint8_t> file)
{
    memory.Data.assign(file.begin(), file.end());
    return TTiffPtr(OpenTiffMemory(memory, "r"));
}

} // namespace

bool IsDeepTiff(std::span<const uint8_t> file)
{
    // Byte order, then 42 ('*') in that order. BigTIFF has 43 there and does not match.
    const bool signature = file.size() >= 4
        && (std::memcmp(file.data(), "II*\0", 4) == 0 || std::memcmp(file.data(), "MM\0*", 4) == 0);
    if (!signature)
        return false;
    try {
        TTiffMemory memory;
        const TTiffPtr tif = Open(memory, file);
        return Deep(tif.get());
    } catch (const Exception&) {
        return false; // the 8-bit reader reports what is wrong with it
    }
}

QImage DecodeDeepTiff(std::span<const uint8_t> file, int& orientation)
{
    TTiffMemory memory;
    const TTiffPtr tif = Open(memory, file);
    TIFF* t = tif.get();
    const uint32_t width = Field<uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
    const uint32_t height = Field<uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
    const int samples = Field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    // Grey pictures become RGB: the mark brings colour.
    const int colours = Field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_RGB ? 3 : 1;
    // Deep allows at most one extra sample, so a surplus means alpha: 2 samples for grey, 4 for
    // RGB.
    const bool alpha = samples > colours;
    // Replaces the caller's value. The pixels stay as stored; StampDeepPicture turns them by this
    // value afterwards.
    orientation = Field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (width == 0 || height == 0)
        throw EInvalidGraphic("The 16-bit TIFF picture is empty");
    CheckBitmapSize(width, height);
    QImage image(static_cast<int>(width), static_cast<int>(height),
        alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (image.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    std::vector<uint16_t> row(static_cast<size_t>(width) * samples);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) != 1)
            throw EInvalidGraphic(
                "TIFF: " + (memory.Message.empty() ? "a row cannot be read" : memory.Message));
        auto* out = reinterpret_cast<uint16_t*>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t* in = row.data() + static_cast<size_t>(x) * samples;
            // Grey 1000 with alpha 500 becomes 1000, 1000, 1000, 500; without alpha the fourth
            // sample is 65535, opaque.
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] = in[colours == 3 ? c : 0];
            out[4 * x + 3] = alpha ? in[colours] : 65535;
        }
    }
    return image;
}

std::vector<uint8_t> EncodeDeepTiff(const QImage& image, const std::optional<TResolution>& resolution)
{
    TTiffMemory memory;
    const int samples = image.hasAlphaChannel() ? 4 : 3;
    {
        const TTiffPtr tif(OpenTiffMemory(memory, "wm"));
        TIFF* t = tif.get();
        bool ok = SetRgbTags(t, image.width(), image.height(), samples, 16, resolution);
        std::vector<uint16_t> row(static_cast<size_t>(image.width()) * samples);
        for (int y = 0; ok && y < image.height(); ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
            // The source steps by 4 samples, the row by 3 or 4; with 3, the unused fourth sample
            // of RGBX64 is left out.
            for (int x = 0; x < image.width(); ++x)
                std::memcpy(
                    row.data() + static_cast<size_t>(x) * samples, in + 4 * x, samples * sizeof(uint16_t));
            ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        // After a failed row the directory is not written, and the first message is the one
        // thrown.
        if (!ok || TIFFWriteDirectory(t) != 1)
            throw EInvalidGraphicOperation(
                "TIFF encoder: " + (memory.Message.empty() ? std::string("write failed") : memory.Message));
    }
    // Taken only after the block has closed the handle, as closing may still write to the memory.
    return std::move(memory.Data);
}
