// Fax images (.fax) and the TIFF previews of EPS files, through libtiff.
//
// What fax programs write as .fax is in practice TIFF Class F: one bit per
// pixel, CCITT Group 3 (1-D or 2-D) or Group 4, usually 1728 pixels wide at
// 204 dpi across and 98 ("normal") or 196 ("fine") dpi down. Normal
// resolution pixels are twice as tall as wide, so such pages are stretched
// to square pixels by doubling every row. A headerless Group 3 stream (a
// modem's raw page, 1728 wide) is read as a fallback: it is wrapped in a
// TIFF directory of our own and decoded row by row until the data ends.
//
// Traps: libtiff's errors are kept per file (nothing is printed) and its
// allocations are capped.
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/common/TiffIo.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Fax image";
constexpr const char* kTiffKind = "TIFF image";

// A TIFF file in memory, read without mapping it, libtiff's allocations capped.
class MemoryTiff
{
public:
    explicit MemoryTiff(std::span<const uint8_t> data)
        : bytes_(data)
        , tif_(OpenTiff(bytes_, "memory", "rm", 256 << 20))
    {
    }
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;

    TIFF* get() const { return tif_.get(); }

private:
    TTiffBytes bytes_;
    TTiffPtr tif_;
};

// A bilevel page read row by row; rows that follow the first damaged one
// are given up when allowPartial, else the page fails.
TBitmap readBilevel(TIFF* tif, uint32_t width, uint32_t height, bool stretch, bool allowPartial)
{
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const size_t rowBytes = (size_t { width } + 7) / 8;
    if (static_cast<size_t>(TIFFScanlineSize64(tif)) != rowBytes)
        Fail(kKind, "unexpected row size");
    std::vector<uint8_t> rows;
    std::vector<uint8_t> line(rowBytes);
    uint32_t got = 0;
    for (; got < height; ++got) {
        if (TIFFReadScanline(tif, line.data(), got, 0) < 0)
            break;
        rows.insert(rows.end(), line.begin(), line.end());
    }
    if (got == 0 || (got < height && !allowPartial))
        Fail(kKind, "the page data is damaged");
    const int factor = stretch ? 2 : 1;
    BitmapRows out = RowsFor(width, int64_t { got } * factor, pf1bit);
    for (uint32_t y = 0; y < got; ++y)
        for (int k = 0; k < factor; ++k)
            std::memcpy(
                out.Row(static_cast<int>(y) * factor + k), rows.data() + size_t { y } * rowBytes, rowBytes);
    // Min-is-white pages store black as 1.
    const TRGBQuad black = Quad(0, 0, 0), white = Quad(255, 255, 255);
    return out.Finish(photometric == PHOTOMETRIC_MINISBLACK ? std::vector<TRGBQuad> { black, white }
                                                            : std::vector<TRGBQuad> { white, black });
}

// Any other TIFF, through libtiff's RGBA interface, a band of rows at a time.
TBitmap readRgba(TIFF* tif, uint32_t width, uint32_t height)
{
    CheckImageSize(width, height);
    char message[1024] = {};
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message))
        Fail(kTiffKind, "a layout libtiff cannot convert");
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end { &image };
    image.req_orientation = ORIENTATION_TOPLEFT;
    const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(height, (1u << 22) / width));
    std::vector<uint32_t> raster(size_t { width } * band);
    BitmapRows out = RowsFor(width, height, pf24bit);
    for (uint32_t top = 0; top < height; top += band) {
        const uint32_t rows = std::min(band, height - top);
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), width, rows))
            Fail(kTiffKind, "the image data is damaged");
        for (uint32_t y = 0; y < rows; ++y) {
            uint8_t* d = out.Row(static_cast<int>(top + y));
            const uint32_t* s = raster.data() + size_t { y } * width;
            for (uint32_t x = 0; x < width; ++x) {
                d[3 * x] = static_cast<uint8_t>(TIFFGetB(s[x]));
                d[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(s[x]));
                d[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(s[x]));
            }
        }
    }
    return out.Finish();
}

bool isTiff(std::span<const uint8_t> data)
{
    return data.size() >= 8
        && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0)
            || (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)));
}

// --- Headerless Group 3 ---------------------------------------------------

void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A little-endian TIFF around the stream: one strip, `rows` rows at most.
std::vector<uint8_t> wrapGroup3(std::span<const uint8_t> stream, uint32_t rows, bool twoD, bool lsbFirst)
{
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {
        { 256, 4, 1728 },
        { 257, 4, rows },
        { 258, 3, 1 },
        { 259, 3, 3 },
        { 262, 3, 0 },
        { 266, 3, lsbFirst ? 2u : 1u },
        { 273, 4, 0 },
        { 277, 3, 1 },
        { 278, 4, rows },
        { 279, 4, static_cast<uint32_t>(stream.size()) },
        { 292, 4, twoD ? 1u : 0u },
    };
    const uint32_t count = sizeof entries / sizeof entries[0];
    const uint32_t dataOffset = 8 + 2 + count * 12 + 4;
    std::vector<uint8_t> out { 'I', 'I', 42, 0 };
    put32(out, 8);
    put16(out, count);
    for (const Entry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, 1);
        const uint32_t value = e.tag == 273 ? dataOffset : e.value;
        if (e.type == 3) {
            put16(out, value);
            put16(out, 0);
        } else {
            put32(out, value);
        }
    }
    put32(out, 0);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Counts end-of-line codes (eleven zero bits and a one) to bound the rows.
uint32_t countEols(std::span<const uint8_t> data, bool lsbFirst, size_t& firstEolBit)
{
    uint32_t eols = 0;
    int zeros = 0;
    firstEolBit = SIZE_MAX;
    for (size_t i = 0; i < data.size(); ++i)
        for (int b = 0; b < 8; ++b) {
            const int bit = lsbFirst ? (data[i] >> b) & 1 : (data[i] >> (7 - b)) & 1;
            if (bit == 0) {
                ++zeros;
            } else {
                if (zeros >= 11) {
                    ++eols;
                    if (firstEolBit == SIZE_MAX)
                        firstEolBit = i * 8 + static_cast<size_t>(b);
                }
                zeros = 0;
            }
        }
    return eols;
}

TBitmap decodeRawGroup3(std::span<const uint8_t> data)
{
    std::optional<TBitmap> best;
    for (bool lsbFirst : { false, true }) {
        size_t first = 0;
        const uint32_t eols = countEols(data, lsbFirst, first);
        // A fax page starts with an end-of-line code and has one a row.
        if (eols < 2 || first > 64)
            continue;
        for (bool twoD : { false, true }) {
            const auto file = wrapGroup3(data, std::min<uint32_t>(eols, kMaxBitmapSide), twoD, lsbFirst);
            MemoryTiff tiff(file);
            if (!tiff.get())
                continue;
            try {
                TBitmap page
                    = readBilevel(tiff.get(), 1728, std::min<uint32_t>(eols, kMaxBitmapSide), false, true);
                if (!best || page.Height() > best->Height())
                    best = std::move(page);
            } catch (const EInvalidGraphic&) {
            }
        }
    }
    if (!best)
        Fail(kKind, "no fax page found");
    return std::move(*best);
}

} // namespace

TBitmap DecodeFax(std::span<const uint8_t> data)
{
    if (!isTiff(data))
        return decodeRawGroup3(data);
    MemoryTiff tiff(data);
    TIFF* tif = tiff.get();
    if (!tif)
        Fail(kKind, "damaged TIFF header");
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (width == 0 || height == 0)
        Fail(kKind, "empty page");
    if (bits != 1 || samples != 1 || TIFFIsTiled(tif))
        return readRgba(tif, width, height); // not a fax page, but a picture all the same

    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    // Normal resolution (about 98 dpi down against 204 across): double the rows.
    const bool stretch = xres > 0 && yres > 0 && yres * 1.5f < xres;
    CheckImageSize(width, int64_t { height } * (stretch ? 2 : 1));
    return readBilevel(tif, width, height, stretch, false);
}

TBitmap DecodeTiffPreview(std::span<const uint8_t> data)
{
    if (!isTiff(data))
        Fail(kTiffKind, "no TIFF signature");
    MemoryTiff tiff(data);
    if (!tiff.get())
        Fail(kTiffKind, "damaged TIFF header");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0)
        Fail(kTiffKind, "empty image");
    return readRgba(tiff.get(), width, height);
}
