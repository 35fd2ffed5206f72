// TIFF through libtiff: the first image of the file.
//
// libtiff reports errors by return codes and through the handlers of its open
// options, which keep the first message for our error. Decoding (every
// compression libtiff has, strips or tiles, contiguous or separate planes)
// is libtiff's; the samples are turned into a bitmap here for the common
// photometric kinds, so palette and grey images stay indexed and alpha stays
// straight:
//   grey 1/2/4/8/16 bits (min-is-black or min-is-white)  -> pf1bit/pf4bit/pf8bit
//   palette 1/2/4/8 bits                                  -> pf1bit/pf4bit/pf8bit
//   RGB 8/16 bits, YCbCr in JPEG (libtiff converts to RGB) -> pf24bit
//   any of these with an alpha sample (not palette)       -> pf32bit
//   CMYK 8/16 bits                                        -> pf24bit
// 16-bit samples keep their high byte. Everything else (subsampled YCbCr
// outside JPEG, CIE Lab, odd depths) goes through libtiff's RGBA reader.
// The result is turned upright by the Orientation tag.
#include "platform/graphics/Orientation.h"
#include "platform/graphics/PixelRows.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/common/TiffData.h"
#include "platform/imageformats/common/TiffIo.h"
#include "platform/imageformats/common/Upright.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "TIFF image";
// libtiff allocates strip and tile buffers from the sizes the file declares;
// none is larger than the largest file we read.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t { 1 } << 30;
constexpr int kMaxSamples = 16;
// The decoded samples of the largest bitmap we hold: 2^28 pixels of four 16-bit samples.
constexpr uint64_t kMaxSampleBytes = uint64_t { 1 } << 31;

// libtiff's first error as "function: what", cut as our messages are.
std::string libraryError(const TTiffIo& io)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s%s%.199s", io.Module.c_str(), io.Module.empty() ? "" : ": ",
        io.Message.c_str());
    return text;
}

// Straight colour from premultiplied: c * 255 / a rounded down, as other
// TIFF readers give it; nothing where alpha is 0.
uint8_t unpremultiply(int c, int a)
{
    return a == 0 ? 0 : static_cast<uint8_t>(std::min(255, c * 255 / a));
}

class TiffImage
{
public:
    TiffImage(TIFF* tif, const TTiffBytes& source)
        : tif_(tif)
        , src_(source)
    {
    }
    TBitmap Decode();

private:
    [[noreturn]] void fail(const char* why) const
    {
        Fail(kKind, src_.Message.empty() ? why : libraryError(src_));
    }
    template <typename T> T tag(ttag_t t, T fallback) const
    {
        T value = fallback;
        if (TIFFGetFieldDefaulted(tif_, t, &value) != 1)
            value = fallback;
        return value;
    }
    void readBands(const std::function<void(int y, int bandRow)>& row);
    uint8_t sample(int bandRow, int channel, int x) const;
    void fetch(int bandRow, int channel, uint8_t* out) const;
    TBitmap greyOrPalette(bool palette);
    TBitmap colour(bool cmyk);
    TBitmap viaRgba();

    TIFF* tif_;
    const TTiffBytes& src_;
    int width_ = 0;
    int height_ = 0;
    int bits_ = 0;
    int samples_ = 0;
    int colourSamples_ = 0;
    bool separate_ = false;
    int alpha_ = 0; // 0 none, 1 associated (premultiplied), 2 unassociated
    size_t rowBytes_ = 0;
    std::vector<std::vector<uint8_t>> planes_; // the current band of every plane
};

// Decodes the image a band of rows at a time (a strip, or a row of tiles,
// of every plane) and hands each image row to `row` with its place in the band.
void TiffImage::readBands(const std::function<void(int y, int bandRow)>& row)
{
    const int planeCount = separate_ ? samples_ : 1;
    const uint64_t rowBytes = TIFFScanlineSize64(tif_);
    const uint64_t needed = (static_cast<uint64_t>(width_) * bits_ * (separate_ ? 1 : samples_) + 7) / 8;
    if (rowBytes == 0 || rowBytes < needed)
        fail("bad row size");
    rowBytes_ = static_cast<size_t>(rowBytes);
    const bool tiled = TIFFIsTiled(tif_) != 0;

    uint32_t bandRows = 0;
    uint32_t perPlane = 0; // strips in one plane
    uint32_t tileWidth = 0;
    uint64_t tileRowBytes = 0, tileBytes = 0, pixelBits = 0;
    if (!tiled) {
        bandRows
            = std::clamp<uint32_t>(tag<uint32_t>(TIFFTAG_ROWSPERSTRIP, 0), 1, static_cast<uint32_t>(height_));
        perPlane = (static_cast<uint32_t>(height_) + bandRows - 1) / bandRows;
        if (static_cast<uint64_t>(perPlane) * planeCount > TIFFNumberOfStrips(tif_))
            fail("missing strips");
    } else {
        tileWidth = tag<uint32_t>(TIFFTAG_TILEWIDTH, 0);
        bandRows = tag<uint32_t>(TIFFTAG_TILELENGTH, 0);
        if (tileWidth == 0 || bandRows == 0 || tileWidth > 65536 || bandRows > 65536
            || uint64_t { tileWidth } * bandRows > static_cast<uint64_t>(kMaxBitmapPixels))
            fail("bad tile size");
        pixelBits = static_cast<uint64_t>(bits_) * (separate_ ? 1 : samples_);
        // Tiles must start on whole bytes (the format asks for widths in 16s).
        if ((tileWidth * pixelBits) % 8 != 0)
            fail("bad tile width");
        tileRowBytes = TIFFTileRowSize64(tif_);
        tileBytes = TIFFTileSize64(tif_);
        if (tileRowBytes == 0 || tileBytes < tileRowBytes * bandRows || tileBytes > kMaxSampleBytes / 2)
            fail("bad tile size");
    }
    if (rowBytes * bandRows * planeCount > kMaxSampleBytes)
        fail("the image is too large");
    planes_.resize(static_cast<size_t>(planeCount));
    for (auto& plane : planes_)
        plane.resize(rowBytes_ * bandRows);
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));

    for (uint32_t first = 0; first < static_cast<uint32_t>(height_); first += bandRows) {
        const uint32_t rows = std::min<uint32_t>(bandRows, static_cast<uint32_t>(height_) - first);
        for (int p = 0; p < planeCount; ++p) {
            uint8_t* band = planes_[static_cast<size_t>(p)].data();
            if (!tiled) {
                const uint32_t strip = first / bandRows + static_cast<uint32_t>(p) * perPlane;
                if (TIFFReadEncodedStrip(tif_, strip, band, static_cast<tmsize_t>(rows * rowBytes_)) < 0)
                    fail("cannot decode a strip");
                continue;
            }
            for (uint32_t x0 = 0; x0 < static_cast<uint32_t>(width_); x0 += tileWidth) {
                const uint32_t index = TIFFComputeTile(tif_, x0, first, 0, static_cast<uint16_t>(p));
                if (TIFFReadEncodedTile(tif_, index, tile.data(), static_cast<tmsize_t>(tileBytes)) < 0)
                    fail("cannot decode a tile");
                const size_t xBytes = static_cast<size_t>(x0 * pixelBits / 8);
                const size_t n = std::min<size_t>(static_cast<size_t>(tileRowBytes), rowBytes_ - xBytes);
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band + r * rowBytes_ + xBytes, tile.data() + r * tileRowBytes, n);
            }
        }
        for (uint32_t r = 0; r < rows; ++r)
            row(static_cast<int>(first + r), static_cast<int>(r));
    }
}

// Sample `channel` of pixel x in row y: the raw value below 8 bits, the high
// byte of 16.
uint8_t TiffImage::sample(int bandRow, int channel, int x) const
{
    const uint8_t* row = planes_[separate_ ? static_cast<size_t>(channel) : 0].data()
        + static_cast<size_t>(bandRow) * rowBytes_;
    const size_t i = separate_ ? static_cast<size_t>(x) : static_cast<size_t>(x) * samples_ + channel;
    switch (bits_) {
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2); // libtiff has put it in our byte order
        return static_cast<uint8_t>(v >> 8);
    }
    case 8:
        return row[i];
    default: {
        const size_t bit = i * bits_;
        return static_cast<uint8_t>((row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1 << bits_) - 1));
    }
    }
}

void TiffImage::fetch(int bandRow, int channel, uint8_t* out) const
{
    if (bits_ == 8 && (separate_ || samples_ == 1)) {
        std::memcpy(out,
            planes_[separate_ ? static_cast<size_t>(channel) : 0].data()
                + static_cast<size_t>(bandRow) * rowBytes_,
            static_cast<size_t>(width_));
        return;
    }
    for (int x = 0; x < width_; ++x)
        out[x] = sample(bandRow, channel, x);
}

TBitmap TiffImage::greyOrPalette(bool palette)
{
    const bool whiteIsZero
        = tag<uint16_t>(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == PHOTOMETRIC_MINISWHITE;
    std::vector<TRGBQuad> table;
    const int entries = 1 << std::min(bits_, 8);
    if (palette) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
            fail("the colour map is missing");
        // NOTE: some old writers store 8-bit values in the 16-bit colour map;
        // libtiff's own RGBA reader makes the same guess.
        bool eightBit = true;
        for (int i = 0; i < entries; ++i)
            eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
        const int shift = eightBit ? 0 : 8;
        for (int i = 0; i < entries; ++i)
            table.push_back(TRGBQuad { static_cast<uint8_t>(blue[i] >> shift),
                static_cast<uint8_t>(green[i] >> shift), static_cast<uint8_t>(red[i] >> shift), 0 });
    } else {
        table = GreyTable(entries, whiteIsZero);
    }
    std::vector<uint8_t> values(static_cast<size_t>(width_));
    if (!palette && alpha_ != 0 && bits_ >= 8) {
        std::vector<uint8_t> alpha(static_cast<size_t>(width_));
        BitmapRows out(width_, height_, pf32bit);
        readBands([&](int y, int r) {
            fetch(r, 0, values.data());
            fetch(r, colourSamples_, alpha.data());
            uint8_t* row = out.Row(y);
            for (int x = 0; x < width_; ++x) {
                const uint8_t a = alpha[static_cast<size_t>(x)];
                uint8_t v = table[values[static_cast<size_t>(x)]].rgbRed;
                if (alpha_ == 1)
                    v = unpremultiply(v, a);
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
                row[4 * x + 3] = a;
            }
        });
        return out.Finish();
    }
    const TPixelFormat format = bits_ == 1 ? pf1bit : bits_ <= 4 ? pf4bit : pf8bit;
    BitmapRows out(width_, height_, format);
    readBands([&](int y, int r) {
        fetch(r, 0, values.data());
        PackIndices(values.data(), width_, format, out.Row(y));
    });
    return out.Finish(std::move(table));
}

TBitmap TiffImage::colour(bool cmyk)
{
    const bool withAlpha = !cmyk && alpha_ != 0;
    BitmapRows out(width_, height_, withAlpha ? pf32bit : pf24bit);
    const int channels = cmyk ? 4 : withAlpha ? 4 : 3;
    const int alphaChannel = colourSamples_;
    const size_t w = static_cast<size_t>(width_);
    const int outStep = withAlpha ? 4 : 3;
    std::vector<uint8_t> c(w * 4);
    readBands([&](int y, int r) {
        uint8_t* row = out.Row(y);
        if (bits_ == 8 && !separate_ && !cmyk && !withAlpha && samples_ == 3) {
            pixelrows::SwapRGB(planes_[0].data() + static_cast<size_t>(r) * rowBytes_, w, row);
        } else if (bits_ == 8 && !separate_ && !cmyk) {
            // The common case, straight from the decoded row.
            const uint8_t* in = planes_[0].data() + static_cast<size_t>(r) * rowBytes_;
            const size_t step = static_cast<size_t>(samples_);
            uint8_t* px = row;
            for (size_t x = 0; x < w; ++x, in += step, px += outStep) {
                px[0] = in[2];
                px[1] = in[1];
                px[2] = in[0];
                if (withAlpha)
                    px[3] = in[alphaChannel];
            }
        } else {
            for (int ch = 0; ch < channels; ++ch)
                fetch(r, ch == 3 && !cmyk ? alphaChannel : ch, c.data() + ch * w);
            for (size_t x = 0; x < w; ++x) {
                if (cmyk) {
                    // (255 - C) * (255 - K) / 255, rounded
                    const int k = 255 - c[3 * w + x];
                    for (int ch = 0; ch < 3; ++ch)
                        row[3 * x + 2 - ch] = static_cast<uint8_t>(((255 - c[ch * w + x]) * k + 127) / 255);
                } else {
                    uint8_t* px = row + x * outStep;
                    px[0] = c[2 * w + x];
                    px[1] = c[w + x];
                    px[2] = c[x];
                    if (withAlpha)
                        px[3] = c[3 * w + x];
                }
            }
        }
        if (withAlpha && alpha_ == 1)
            for (size_t x = 0; x < w; ++x) {
                uint8_t* px = row + 4 * x;
                for (int ch = 0; ch < 3; ++ch)
                    px[ch] = unpremultiply(px[ch], px[3]);
            }
    });
    return out.Finish();
}

TBitmap TiffImage::viaRgba()
{
    char why[1024] = "";
    if (TIFFRGBAImageOK(tif_, why) != 1)
        Fail(kKind, why);
    // Ask for the order the file stores its rows in; turning upright follows.
    const int orientation = ValidOrientation(tag<uint16_t>(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
    const int request = orientation > 4 ? orientation - 4 : orientation;
    std::vector<uint32_t> raster(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    if (TIFFReadRGBAImageOriented(
            tif_, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), raster.data(), request, 1)
        != 1)
        fail("cannot decode the image");
    // The RGBA reader premultiplies every alpha.
    const bool withAlpha = alpha_ != 0;
    BitmapRows out(width_, height_, withAlpha ? pf32bit : pf24bit);
    for (int y = 0; y < height_; ++y) {
        const uint32_t* in = raster.data() + static_cast<size_t>(y) * width_;
        uint8_t* row = out.Row(y);
        for (int x = 0; x < width_; ++x) {
            const uint32_t v = in[x];
            uint8_t rgb[3]
                = { static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16) };
            if (withAlpha) {
                const int a = static_cast<int>(v >> 24);
                for (uint8_t& ch : rgb)
                    ch = unpremultiply(ch, a);
                row[4 * x + 3] = static_cast<uint8_t>(a);
            }
            uint8_t* px = row + x * (withAlpha ? 4 : 3);
            px[0] = rgb[2];
            px[1] = rgb[1];
            px[2] = rgb[0];
        }
    }
    return out.Finish();
}

// Turned upright into rows made as every reader makes them.
TBitmap upright(const TBitmap& stored, int orientation)
{
    const bool swaps = SwapsSides(orientation);
    BitmapRows out(swaps ? stored.Height() : stored.Width(), swaps ? stored.Width() : stored.Height(),
        stored.PixelFormat());
    TurnPixels(stored, orientation, [&](int y) { return out.Row(y); });
    return out.Finish(stored.ColorTable());
}

TBitmap TiffImage::Decode()
{
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) != 1
        || TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height) != 1)
        fail("the image size is missing");
    CheckImageSize(width, height);
    if (width == 0 || height == 0)
        fail("the image is empty");
    CheckTiffData(tif_, src_.Bytes().size());
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    bits_ = tag<uint16_t>(TIFFTAG_BITSPERSAMPLE, 1);
    samples_ = tag<uint16_t>(TIFFTAG_SAMPLESPERPIXEL, 1);
    if (samples_ < 1 || samples_ > kMaxSamples)
        fail("unsupported number of samples");
    separate_
        = tag<uint16_t>(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE && samples_ > 1;
    const uint16_t photometric = tag<uint16_t>(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    const uint16_t compression = tag<uint16_t>(TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const uint16_t format = tag<uint16_t>(TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const uint16_t orientation = tag<uint16_t>(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);

    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) != 1 || !extra)
        extraCount = 0;

    bool own = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID;
    bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    bool rgb = photometric == PHOTOMETRIC_RGB;
    const bool cmyk
        = photometric == PHOTOMETRIC_SEPARATED && tag<uint16_t>(TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK;
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libtiff's JPEG codec turns YCbCr into RGB itself.
        TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        rgb = true;
    }
    colourSamples_ = grey || palette ? 1 : rgb ? 3 : cmyk ? 4 : 0;
    own = own && colourSamples_ > 0 && samples_ >= colourSamples_;
    if (grey || palette)
        own = own && (bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || (grey && bits_ == 16));
    else
        own = own && (bits_ == 8 || bits_ == 16);
    // The sample after the colour ones is alpha when ExtraSamples says so.
    const int firstExtra = samples_ - extraCount;
    const int alphaIndex = (own ? colourSamples_ : samples_ - extraCount) - firstExtra;
    if (alphaIndex >= 0 && alphaIndex < extraCount) {
        if (extra[alphaIndex] == EXTRASAMPLE_ASSOCALPHA)
            alpha_ = 1;
        else if (extra[alphaIndex] == EXTRASAMPLE_UNASSALPHA)
            alpha_ = 2;
    }
    if (own && alpha_ != 0 && samples_ <= colourSamples_)
        alpha_ = 0;

    auto stored = [&] { return !own ? viaRgba() : grey || palette ? greyOrPalette(palette) : colour(cmyk); };
    // Returned as built (a bitmap handed on by name would be copied).
    if (ValidOrientation(orientation) == 1)
        return stored();
    return upright(stored(), orientation);
}

} // namespace

std::optional<std::pair<int64_t, int64_t>> DeclaredTiffSize(std::span<const uint8_t> file)
{
    TTiffBytes source(file);
    const TTiffPtr tif(OpenTiff(source, "image", "r", kMaxLibraryAllocation));
    uint32_t width = 0, height = 0;
    if (!tif || TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1
        || TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
        return std::nullopt;
    return std::pair<int64_t, int64_t> { width, height };
}

TBitmap DecodeTiff(std::span<const uint8_t> file)
{
    if (file.size() < 8 || !((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M')))
        Fail(kKind, "not a TIFF file");
    TTiffBytes source(file);
    const TTiffPtr tif(OpenTiff(source, "image", "r", kMaxLibraryAllocation));
    if (!tif)
        Fail(kKind, source.Message.empty() ? "cannot open the file" : libraryError(source));
    TiffImage image(tif.get(), source);
    return image.Decode();
}
