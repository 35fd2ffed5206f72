/*
 * Checks the TIFF decoder by writing small images with libtiff, decoding the bytes and comparing
 * bitmap format, size and pixels with values worked out beforehand. Tests describe an image in a
 * callback; Tiffs::Write runs it on a new file, where setBasics sets the tags before writeRows
 * sends the samples. Settings that differ from the basics must come between those two calls. Files
 * libtiff would not write, with false sizes or offsets, are put together byte by byte in handMade
 * and serve the damage and declared size tests.
 */
#include "Encoders.h"
#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"
#include "support/TestImages.h"

#include <tiffio.h>

#include <cstdlib>

using namespace readertest;

namespace
{

// Files written by libtiff into a temporary folder.
class Tiffs
{
public:
    // The counter gives successive calls different file names in the one folder, so a test can
    // write many images through the same object.
    std::vector<uint8_t> Write(const std::function<void(TIFF*)>& write)
    {
        return encoders::WriteTiff(dir_.File("t" + std::to_string(count_++) + ".tif"), write);
    }

private:
    testing_support::TempDir dir_;
    int count_ = 0;
};

// Makes one-row strips, so rows are compressed apart from one another. A caller that needs tiles
// or taller strips changes that afterwards. The compression is set here, and codec tags such as
// the predictor or JPEG quality are known to libtiff only once it is, so they must follow this
// call.
void setBasics(TIFF* tif, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
    uint16_t photometric, uint16_t compression = COMPRESSION_NONE, uint16_t planar = PLANARCONFIG_CONTIG)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
}

// Takes a copy: libtiff's predictor rewrites the rows it is given.
void writeRows(TIFF* tif, std::vector<std::vector<uint8_t>> rows, uint16_t plane = 0)
{
    // Rows go out from the top down, as compressed strips need. A failed assertion returns from
    // this helper alone; the calling callback carries on.
    for (size_t y = 0; y < rows.size(); ++y)
        ASSERT_EQ(TIFFWriteScanline(tif, rows[y].data(), static_cast<uint32_t>(y), plane), 1);
}

// 16-bit samples as bytes in this machine's order, as libtiff takes them.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> out(values.size() * 2);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TColor grey(int v)
{
    return RGB(v, v, v);
}

// Pattern colour of pixel (x, y), each channel modulo 256.
TColor pattern(int x, int y)
{
    // Pixel (7, 9) gives 285, 277 and 144, stored as 29, 21 and 144. Red repeats after 32 columns
    // and green after 128 rows, so no two pixels of the images used here, at most 20 x 18, share a
    // colour and a misplaced one shows.
    return RGB(uint8_t(x * 40 + 5), uint8_t(y * 30 + 7), uint8_t((x + y) * 9));
}

// Sample bytes as a contiguous RGB file holds them: three a pixel, red first, with no padding at
// the row's end.
std::vector<std::vector<uint8_t>> patternRows(int width, int height)
{
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            const TColor c = pattern(x, y);
            row.insert(row.end(), { GetRValue(c), GetGValue(c), GetBValue(c) });
        }
        rows.push_back(row);
    }
    return rows;
}

// The expected result for patternRows, in one list, row by row from the top, to compare with
// Pixels.
std::vector<TColor> patternPixels(int width, int height)
{
    std::vector<TColor> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(pattern(x, y));
    return out;
}

} // namespace

// A row of the table holds a writer, the bitmap format it must decode to and the colours expected.
// Colours are compared rather than indices, so the order of the colour table is left open.
TEST(TiffReader, GreyAndPaletteImagesStayIndexed)
{
    Tiffs tiffs;
    const TColor K = clBlack, W = clWhite;
    struct Case {
        const char* name;
        std::function<void(TIFF*)> write;
        TPixelFormat format;
        std::vector<TColor> pixels;
    };
    const Case cases[] = {
        { "1 bit min-is-white, CCITT G4",
            [](TIFF* t) {
                // A set bit is black here. The top three bits of the bytes are the pixels: 101
                // reads black, white, black and 011 reads white, black, black.
                setBasics(t, 3, 2, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
                writeRows(t, { { 0b10100000 }, { 0b01100000 } });
            },
            pf1bit, { K, W, K, W, K, K } },
        { "1 bit min-is-black, CCITT G3",
            [](TIFF* t) {
                // The same bits as the case above with the opposite meaning, so the expected
                // colours are exactly inverted.
                setBasics(t, 3, 2, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX3);
                writeRows(t, { { 0b10100000 }, { 0b01100000 } });
            },
            pf1bit, { W, K, W, K, W, W } },
        { "2 bits",
            [](TIFF* t) {
                setBasics(t, 4, 1, 2, 1, PHOTOMETRIC_MINISBLACK);
                // The pairs 00, 01, 10 and 11 are levels 0 to 3, spread over 0 to 255 in steps of
                // 255 / 3 = 85. Two-bit samples land in a four-bit bitmap.
                writeRows(t, { { 0b00011011 } });
            },
            pf4bit, { grey(0), grey(85), grey(170), grey(255) } },
        { "4 bits, PackBits",
            [](TIFF* t) {
                setBasics(t, 3, 1, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS);
                // The nibbles are 1, 15 and 8, times 255 / 15 = 17. The last nibble only fills up
                // the byte, as the image is three pixels wide.
                writeRows(t, { { 0x1F, 0x80 } });
            },
            pf4bit, { grey(17), grey(255), grey(136) } },
        { "8 bits min-is-white, Deflate",
            [](TIFF* t) {
                setBasics(t, 2, 1, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE);
                // Zero is white, so the sample 200 becomes 255 - 200 = 55.
                writeRows(t, { { 0, 200 } });
            },
            pf8bit, { grey(255), grey(55) } },
        { "16 bits, LZW",
            [](TIFF* t) {
                setBasics(t, 2, 1, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
                // 0x12FF must become 0x12: the low byte is dropped, where rounding would give
                // 0x13.
                writeRows(t, { words({ 0x12FF, 0xAB00 }) });
            },
            pf8bit, { grey(0x12), grey(0xAB) } },
        { "palette 4 bits, 16-bit colour map",
            [](TIFF* t) {
                setBasics(t, 3, 1, 4, 1, PHOTOMETRIC_PALETTE);
                std::vector<uint16_t> r(16), g(16), b(16);
                // Entries are cut to their high byte, so 0xFFFF and 0xFF00 both give 255 and
                // 0x8000 gives 0x80. The pixels below use the indices 1, 2 and 3.
                r[1] = 0xFFFF, g[2] = 0xFF00, b[3] = 0x8000;
                TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
                writeRows(t, { { 0x12, 0x30 } });
            },
            pf4bit, { clRed, clLime, RGB(0, 0, 0x80) } },
        { "palette 8 bits, colour map of 8-bit values",
            [](TIFF* t) {
                setBasics(t, 2, 1, 8, 1, PHOTOMETRIC_PALETTE);
                std::vector<uint16_t> r(256), g(256), b(256);
                // No entry of this map exceeds 255, which marks it as holding 8-bit values. Taking
                // high bytes as in the case above would turn both pixels black.
                r[5] = 200, g[5] = 100, b[5] = 50, b[6] = 255;
                TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
                writeRows(t, { { 5, 6 } });
            },
            pf8bit, { RGB(200, 100, 50), clBlue } },
    };
    for (const Case& c : cases) {
        const TBitmap bmp = DecodeTiff(tiffs.Write(c.write));
        EXPECT_EQ(bmp.PixelFormat(), c.format) << c.name;
        EXPECT_EQ(Pixels(bmp), c.pixels) << c.name;
    }
}

// Stores the same kind of pattern in strips, planes and tiles; the layout must leave no trace in
// the decoded pixels.
TEST(TiffReader, ColourLayoutsStripsTilesAndPlanes)
{
    Tiffs tiffs;
    const auto rows = patternRows(5, 3);
    // Contiguous LZW with the horizontal predictor.
    TBitmap bmp = DecodeTiff(tiffs.Write([&](TIFF* t) {
        setBasics(t, 5, 3, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        writeRows(t, rows);
    }));
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(bmp), patternPixels(5, 3));

    // Separate planes, one strip of red rows, then green, then blue.
    bmp = DecodeTiff(tiffs.Write([&](TIFF* t) {
        setBasics(t, 5, 3, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE);
        // The plane number is also the channel's offset within an RGB triple. For plane 1 the loop
        // below picks bytes 1, 4, 7, 10 and 13 of a row, the five greens.
        for (uint16_t p = 0; p < 3; ++p) {
            std::vector<std::vector<uint8_t>> plane;
            for (const auto& row : rows) {
                std::vector<uint8_t> one;
                for (size_t x = p; x < row.size(); x += 3)
                    one.push_back(row[x]);
                plane.push_back(one);
            }
            writeRows(t, plane, p);
        }
    }));
    EXPECT_EQ(Pixels(bmp), patternPixels(5, 3));

    // 16 bits a sample keep the high byte.
    bmp = DecodeTiff(tiffs.Write([&](TIFF* t) {
        setBasics(t, 1, 1, 16, 3, PHOTOMETRIC_RGB);
        writeRows(t, { words({ 0x10FF, 0x2000, 0x30AA }) });
    }));
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(0x10, 0x20, 0x30));

    // 20 x 18 in 16 x 16 tiles: the right and bottom tiles are partly outside.
    const auto big = patternRows(20, 18);
    bmp = DecodeTiff(tiffs.Write([&](TIFF* t) {
        setBasics(t, 20, 18, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
        // setBasics has set a strip height, which has no place in a tiled file.
        TIFFUnsetField(t, TIFFTAG_ROWSPERSTRIP);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        // libtiff takes a whole tile, 768 bytes here, also where the tile reaches past the image.
        std::vector<uint8_t> tile(16 * 16 * 3);
        for (uint32_t ty = 0; ty < 18; ty += 16)
            for (uint32_t tx = 0; tx < 20; tx += 16) {
                // Clears what the previous tile left, so that the part outside the image is zero.
                std::fill(tile.begin(), tile.end(), 0);
                // The limits keep the copy inside the picture: the tile at (16, 16) gets columns
                // 16 to 19 and rows 16 to 17, while its row stride stays 16 pixels.
                for (uint32_t y = ty; y < std::min(ty + 16, 18u); ++y)
                    for (uint32_t x = tx; x < std::min(tx + 16, 20u); ++x)
                        std::memcpy(&tile[((y - ty) * 16 + (x - tx)) * 3], &big[y][x * 3], 3);
                ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
            }
    }));
    EXPECT_EQ(Pixels(bmp), patternPixels(20, 18));
}

TEST(TiffReader, AlphaCmykYcbcrAndLab)
{
    Tiffs tiffs;
    // Writes and decodes a single pixel. The sample count includes the alpha, which comes last in
    // the pixel's bytes.
    auto withAlpha = [&](uint16_t samples, uint16_t photometric, uint16_t kind, std::vector<uint8_t> pixel) {
        return DecodeTiff(tiffs.Write([&](TIFF* t) {
            setBasics(t, 1, 1, 8, samples, photometric);
            const uint16_t extra[1] = { kind };
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
            writeRows(t, { pixel });
        }));
    };
    // Straight alpha as stored; premultiplied colour divided back out.
    TBitmap bmp = withAlpha(4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, { 200, 100, 50, 128 });
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 128 });
    bmp = withAlpha(4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, { 100, 50, 25, 128 });
    // Colour times 255 / 128, rounded down: 100 gives 199.2, 50 gives 99.6 and 25 gives 49.8.
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(199, 99, 49));
    // Grey with alpha has no indexed form here: it comes out as 32-bit colour with the grey in all
    // three channels.
    bmp = withAlpha(2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, { 90, 30 });
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), grey(90));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 30 });

    // CMYK: each channel (255 - ink) * (255 - black) / 255.
    bmp = DecodeTiff(tiffs.Write([](TIFF* t) {
        setBasics(t, 2, 1, 8, 4, PHOTOMETRIC_SEPARATED);
        // The first pixel has full magenta and yellow, which leaves red. The second has black ink
        // alone: 255 * (255 - 128) / 255 = 127 in each channel.
        writeRows(t, { { 0, 255, 255, 0, 0, 0, 0, 128 } });
    }));
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clRed, grey(127) }));

    // YCbCr in JPEG (libtiff converts from RGB on writing and back on
    // reading), in 2 x 2 blocks of one colour so chroma subsampling loses little.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<TColor> want;
    for (int y = 0; y < 16; ++y) {
        rows.emplace_back();
        for (int x = 0; x < 16; ++x) {
            const TColor colour = RGB(uint8_t(x / 2 * 30), uint8_t(y / 2 * 30), 128);
            rows.back().insert(
                rows.back().end(), { GetRValue(colour), GetGValue(colour), GetBValue(colour) });
            want.push_back(colour);
        }
    }
    bmp = DecodeTiff(tiffs.Write([&](TIFF* t) {
        setBasics(t, 16, 16, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
        // Replaces the one-row strips: libtiff's JPEG codec refuses strips shorter than the image
        // unless their height is a multiple of its block height, 16 rows with 2 x 2 subsampling.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 100);
        // Lets the rows be handed over as RGB although the file's photometric is YCbCr.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        writeRows(t, rows);
    }));
    ASSERT_EQ(bmp.Width(), 16);
    const std::vector<TColor> got = Pixels(bmp);
    // Compares the three channel bytes of a colour one at a time. JPEG is lossy even at quality
    // 100, hence the tolerance of 12.
    for (size_t i = 0; i < want.size(); ++i)
        for (int shift : { 0, 8, 16 })
            ASSERT_LE(std::abs(int((want[i] >> shift) & 0xFF) - int((got[i] >> shift) & 0xFF)), 12) << i;

    // CIE L*a*b* goes through libtiff's RGBA reader: full lightness is white.
    bmp = DecodeTiff(tiffs.Write([](TIFF* t) {
        setBasics(t, 2, 1, 8, 3, PHOTOMETRIC_CIELAB);
        writeRows(t, { { 255, 0, 0, 0, 0, 0 } });
    }));
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    // The bounds leave room for rounding in the colour conversion. With a* and b* at zero the
    // pixels are neutral, so red speaks for all channels.
    EXPECT_GE(GetRValue(bmp.GetPixel(0, 0)), 250);
    EXPECT_LE(GetRValue(bmp.GetPixel(1, 0)), 5);
}

TEST(TiffReader, OrientationTurnsThePictureUpright)
{
    // The upright picture is 3 x 2: a b c / d e f. Each orientation stores it
    // another way round.
    Tiffs tiffs;
    const TColor a = clRed, b = clLime, c = clBlue, d = clWhite, e = clBlack, f = clYellow;
    // Width and height are those of the stored picture; orientations 5 to 8 swap the sides.
    struct Case {
        uint16_t orientation;
        uint32_t width, height;
        std::vector<TColor> stored;
    };
    // In orientation 6, for example, the first stored row, c f, is the upright picture's right
    // column read downwards.
    const Case cases[] = {
        { 1, 3, 2, { a, b, c, d, e, f } },
        { 2, 3, 2, { c, b, a, f, e, d } },
        { 3, 3, 2, { f, e, d, c, b, a } },
        { 4, 3, 2, { d, e, f, a, b, c } },
        { 5, 2, 3, { a, d, b, e, c, f } },
        { 6, 2, 3, { c, f, b, e, a, d } },
        { 7, 2, 3, { f, c, e, b, d, a } },
        { 8, 2, 3, { d, a, e, b, f, c } },
    };
    for (const Case& k : cases) {
        // The two decoding paths must turn the picture alike, so all eight orientations run
        // through both.
        for (bool viaRgba : { false, true }) {
            const TBitmap bmp = DecodeTiff(tiffs.Write([&](TIFF* t) {
                // 8-bit CIE Lab takes the RGBA path; only black and white matter here.
                setBasics(t, k.width, k.height, 8, 3, viaRgba ? PHOTOMETRIC_CIELAB : PHOTOMETRIC_RGB);
                TIFFSetField(t, TIFFTAG_ORIENTATION, k.orientation);
                std::vector<std::vector<uint8_t>> rows(k.height);
                // Index i runs along the stored rows: with a width of 2, i = 3 is the second pixel
                // of row 1.
                for (uint32_t i = 0; i < k.width * k.height; ++i) {
                    const TColor colour = k.stored[i];
                    if (viaRgba)
                        rows[i / k.width].insert(
                            rows[i / k.width].end(), { uint8_t(colour == d ? 255 : 0), 0, 0 });
                    else
                        rows[i / k.width].insert(rows[i / k.width].end(),
                            { GetRValue(colour), GetGValue(colour), GetBValue(colour) });
                }
                writeRows(t, rows);
            }));
            ASSERT_EQ(bmp.Width(), 3) << k.orientation;
            ASSERT_EQ(bmp.Height(), 2) << k.orientation;
            if (!viaRgba) {
                EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { a, b, c, d, e, f })) << k.orientation;
            } else {
                // Only d is white: it must land bottom left.
                EXPECT_GE(GetRValue(bmp.GetPixel(0, 1)), 250) << k.orientation;
                // The neighbours to the right and above must be dark, so a picture that came out
                // mirrored or turned fails.
                EXPECT_LE(GetRValue(bmp.GetPixel(1, 1)), 5) << k.orientation;
                EXPECT_LE(GetRValue(bmp.GetPixel(0, 0)), 5) << k.orientation;
            }
        }
    }
}

namespace
{

// A hand-made little-endian TIFF: one 8-bit grey strip of `count` bytes at `offset`.
Bytes handMade(uint32_t width, uint32_t height, uint32_t offset, uint32_t count)
{
    Bytes b;
    b.u8s({ 'I', 'I' }).le16(42).le32(8);
    // Tag, field type and value, in the ascending tag order TIFF asks for. The values of 256, 257,
    // 273, 278 and 279 are filled in from the arguments below.
    const uint16_t tags[][3] = { { 256, 4, 0 }, { 257, 4, 0 }, { 258, 3, 8 }, { 259, 3, 1 }, { 262, 3, 1 },
        { 273, 4, 0 }, { 277, 3, 1 }, { 278, 4, 0 }, { 279, 4, 0 } };
    // The entry count must match the rows of the table above.
    b.le16(9);
    for (const auto& t : tags) {
        uint32_t value = t[2];
        if (t[0] == 256)
            value = width;
        // The strip is as tall as the image, which makes it the only one.
        if (t[0] == 257 || t[0] == 278)
            value = height;
        if (t[0] == 273)
            value = offset;
        if (t[0] == 279)
            value = count;
        // An entry takes 2 + 2 + 4 + 4 = 12 bytes. A type 3 value is 16 bits wide and sits in the
        // low half of the last four.
        b.le16(t[0]).le16(t[1]).le32(1).le32(t[1] == 3 ? value & 0xFFFF : value);
    }
    // Zero ends the chain of directories.
    b.le32(0);
    // Eight bytes follow whatever the arguments claim, so a large width or a far offset is a false
    // statement about a small file.
    b.zeros(8); // the strip of a 4 x 2 image at offset 8 + 2 + 9 * 12 + 4 = 122
    return b;
}

} // namespace

TEST(TiffReader, DamagedFilesFailCleanly)
{
    const Bytes good = handMade(4, 2, 122, 8);
    // Guards the offset 122 passed in these tests: 122 + 8 = 130. A change to the table in
    // handMade would move the strip.
    ASSERT_EQ(good.size(), 130u);
    EXPECT_EQ(DecodeTiff(good).Width(), 4);
    EXPECT_THROW(DecodeTiff(handMade(70000, 1, 122, 8)), EInvalidGraphic);
    // Neither side reaches the 70000 of the line above, but together they ask for 400 million
    // pixels from eight bytes of data.
    EXPECT_THROW(DecodeTiff(handMade(20000, 20000, 122, 8)), EInvalidGraphic);
    EXPECT_THROW(DecodeTiff(handMade(4, 2, 5000, 8)), EInvalidGraphic); // strip outside the file
    // The header points to a directory at 200 in a file of eight bytes.
    EXPECT_THROW(DecodeTiff(std::vector<uint8_t> { 'I', 'I', 42, 0, 200, 0, 0, 0 }), EInvalidGraphic);
    EXPECT_THROW(DecodeTiff(std::vector<uint8_t> { 'P', '6' }), EInvalidGraphic);
    ExpectCorruptionIsContained(good, DecodeTiff);

    Tiffs tiffs;
    const auto rows = patternRows(6, 4);
    // Compressed data from libtiff, in four strips of one row, to be cut short below.
    const std::vector<uint8_t> lzw = tiffs.Write([&](TIFF* t) {
        setBasics(t, 6, 4, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
        writeRows(t, rows);
    });
    ExpectEveryTruncationFails(lzw, DecodeTiff, 3);
}

// The size stands in the first directory: known even where the picture
// itself cannot be decoded, unknown where the directory cannot be read.
TEST(TiffReader, DeclaredSizeIsTheFirstDirectorys)
{
    using Sides = std::optional<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(DeclaredTiffSize(handMade(4, 2, 122, 8)), (Sides { { 4, 2 } }));
    EXPECT_EQ(DeclaredTiffSize(handMade(4, 2, 5000, 8)), (Sides { { 4, 2 } })); // strip outside the file
    EXPECT_EQ(DeclaredTiffSize(handMade(70000, 1, 122, 8)), (Sides { { 70000, 1 } })); // beyond our bitmaps
    EXPECT_EQ(DeclaredTiffSize(std::vector<uint8_t> { 'I', 'I', 42, 0, 200, 0, 0, 0 }), std::nullopt);
    const Bytes good = handMade(4, 2, 122, 8);
    // The directory fills bytes 8 to 121. The cut at 60 falls in its fifth entry: width and
    // height, the first two, are still there, yet no size is given.
    EXPECT_EQ(DeclaredTiffSize(std::span(good.data).first(60)), std::nullopt); // cut inside the directory
}
