#include "Encoders.h"
#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/PngFormat.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>

using namespace readertest;
using encoders::GifFrame;
using encoders::GifSpec;
using encoders::PngSpec;

namespace
{

TColor grey(int v)
{
    return RGB(v, v, v);
}

PngSpec rgbPattern(int width, int height, bool interlaced)
{
    PngSpec spec { width, height, 8, PNG_COLOR_TYPE_RGB, interlaced };
    for (int y = 0; y < height; ++y) {
        std::vector<unsigned> row;
        for (int x = 0; x < width; ++x)
            row.insert(row.end(), { unsigned(x * 30), unsigned(y * 20), unsigned(x + y) });
        spec.rows.push_back(row);
    }
    return spec;
}

} // namespace

TEST(PngReader, EveryColourTypeAndDepth)
{
    const std::vector<uint8_t> rgbw = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    const std::vector<uint8_t> rg = { 255, 0, 0, 0, 255, 0 };
    struct Case {
        const char* name;
        PngSpec spec;
        TPixelFormat format;
        std::vector<TColor> colours;
        std::vector<uint8_t> alphas;
    };
    const Case cases[] = {
        { "grey 1", { 3, 1, 1, PNG_COLOR_TYPE_GRAY, false, {}, {}, { { 1, 0, 1 } } }, pf1bit,
            { clWhite, clBlack, clWhite }, {} },
        { "grey 2", { 4, 1, 2, PNG_COLOR_TYPE_GRAY, false, {}, {}, { { 0, 1, 2, 3 } } }, pf4bit,
            { grey(0), grey(85), grey(170), grey(255) }, {} },
        { "grey 4", { 2, 1, 4, PNG_COLOR_TYPE_GRAY, false, {}, {}, { { 1, 15 } } }, pf4bit,
            { grey(17), grey(255) }, {} },
        { "grey 8", { 2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, { { 7, 200 } } }, pf8bit,
            { grey(7), grey(200) }, {} },
        { "grey 16", { 2, 1, 16, PNG_COLOR_TYPE_GRAY, false, {}, {}, { { 0x12FF, 0xFE01 } } }, pf8bit,
            { grey(0x12), grey(0xFE) }, {} },
        { "palette 1", { 2, 1, 1, PNG_COLOR_TYPE_PALETTE, false, rg, {}, { { 1, 0 } } }, pf1bit,
            { clLime, clRed }, {} },
        { "palette 2", { 3, 1, 2, PNG_COLOR_TYPE_PALETTE, false, rgbw, {}, { { 3, 2, 1 } } }, pf4bit,
            { clWhite, clBlue, clLime }, {} },
        { "palette 4", { 2, 1, 4, PNG_COLOR_TYPE_PALETTE, false, rgbw, {}, { { 2, 3 } } }, pf4bit,
            { clBlue, clWhite }, {} },
        // tRNS becomes an alpha channel: entries past its list are opaque.
        { "palette 8 with tRNS",
            { 3, 1, 8, PNG_COLOR_TYPE_PALETTE, false, rgbw, { 0, 128 }, { { 0, 1, 2 } } }, pf32bit,
            { clRed, clLime, clBlue }, { 0, 128, 255 } },
        { "palette 2 with tRNS", { 2, 1, 2, PNG_COLOR_TYPE_PALETTE, false, rgbw, { 255, 0 }, { { 1, 3 } } },
            pf32bit, { clLime, clWhite }, { 0, 255 } },
        { "rgb 8", { 1, 1, 8, PNG_COLOR_TYPE_RGB, false, {}, {}, { { 10, 20, 30 } } }, pf24bit,
            { RGB(10, 20, 30) }, {} },
        { "rgb 16", { 1, 1, 16, PNG_COLOR_TYPE_RGB, false, {}, {}, { { 0x0AFF, 0x1400, 0x1E80 } } }, pf24bit,
            { RGB(10, 20, 30) }, {} },
        { "grey alpha 8", { 1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}, { { 90, 40 } } }, pf32bit,
            { grey(90) }, { 40 } },
        { "grey alpha 16", { 1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}, { { 0x5A00, 0x2800 } } },
            pf32bit, { grey(90) }, { 40 } },
        { "rgba 8", { 1, 1, 8, PNG_COLOR_TYPE_RGBA, false, {}, {}, { { 10, 20, 30, 0 } } }, pf32bit,
            { RGB(10, 20, 30) }, { 0 } },
        { "rgba 16", { 1, 1, 16, PNG_COLOR_TYPE_RGBA, false, {}, {}, { { 0x0A00, 0x1400, 0x1E00, 0xFFFF } } },
            pf32bit, { RGB(10, 20, 30) }, { 255 } },
    };
    for (const Case& c : cases) {
        const TBitmap bmp = DecodePng(encoders::EncodePng(c.spec));
        EXPECT_EQ(bmp.PixelFormat(), c.format) << c.name;
        EXPECT_EQ(Pixels(bmp), c.colours) << c.name;
        if (!c.alphas.empty()) {
            EXPECT_EQ(Alphas(bmp), c.alphas) << c.name;
        }
    }
}

TEST(PngReader, InterlacedGivesTheSamePixels)
{
    const TBitmap plain = DecodePng(encoders::EncodePng(rgbPattern(9, 7, false)));
    const TBitmap interlaced = DecodePng(encoders::EncodePng(rgbPattern(9, 7, true)));
    EXPECT_EQ(Pixels(interlaced), Pixels(plain));
    EXPECT_EQ(plain.GetPixel(8, 6), RGB(240, 120, 14));
}

TEST(PngReader, DamagedFilesFailCleanly)
{
    const std::vector<uint8_t> file = encoders::EncodePng(rgbPattern(9, 7, true));
    // Everything before the closing IEND chunk is needed.
    ExpectEveryTruncationFails(std::span(file).first(file.size() - 12), DecodePng);
    ExpectCorruptionIsContained(file, DecodePng);

    // A bad CRC in the header, and sizes beyond the limits.
    std::vector<uint8_t> crc = file;
    crc[29] ^= 1;
    EXPECT_THROW(DecodePng(crc), EInvalidGraphic);
    PngSpec wide { 70000, 1, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}, { std::vector<unsigned>(70000, 0) } };
    EXPECT_THROW(DecodePng(encoders::EncodePng(wide)), EInvalidGraphic);
    std::vector<uint8_t> big = encoders::EncodePng(rgbPattern(1, 1, false));
    // 30000 x 30000 declared in the header (its CRC recomputed).
    const uint8_t size[8] = { 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30 };
    std::copy(size, size + 8, big.begin() + 16);
    const uLong crcValue = crc32(crc32(0, nullptr, 0), big.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        big[29 + i] = static_cast<uint8_t>(crcValue >> (24 - 8 * i));
    EXPECT_THROW(DecodePng(big), EInvalidGraphic);
    EXPECT_THROW(DecodePng(std::vector<uint8_t> { 'G', 'I', 'F', '8', '9', 'a', 0, 0 }), EInvalidGraphic);
}

namespace
{

// Red, green, blue, white, then black for the rest of 8 entries.
const std::vector<uint8_t> kColours
    = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

GifSpec twoFrames()
{
    GifSpec spec { 4, 3, 2, kColours };
    GifFrame first { 1, 1, 2, 2 };
    first.indices = { 0, 1, 2, 3 };
    first.transparent = 3;
    GifFrame second { 0, 0, 4, 3 };
    second.indices.assign(12, 1);
    spec.frames = { first, second };
    return spec;
}

} // namespace

// The header as libpng wrote it; none for a file cut inside it or one
// whose first chunk is not IHDR.
TEST(PngReader, HeaderFieldsAsLibpngWroteThem)
{
    struct Case {
        int width, height, depth, colourType;
        bool interlaced;
    };
    const Case cases[] = {
        { 70000, 1, 1, PNG_COLOR_TYPE_GRAY, false }, // a side past 16 bits
        { 3, 65537, 8, PNG_COLOR_TYPE_PALETTE, true },
        { 5, 4, 16, PNG_COLOR_TYPE_RGB_ALPHA, false },
    };
    for (const Case& k : cases) {
        PngSpec spec { k.width, k.height, k.depth, k.colourType, k.interlaced };
        const unsigned channels = k.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
        if (k.colourType == PNG_COLOR_TYPE_PALETTE)
            spec.palette = { 0, 0, 0 };
        spec.rows.assign(k.height, std::vector<unsigned>(size_t(k.width) * channels, 0));
        const std::vector<uint8_t> file = encoders::EncodePng(spec);
        const auto header = ReadPngHeader(file);
        ASSERT_TRUE(header) << k.width;
        EXPECT_EQ(header->Width, uint32_t(k.width));
        EXPECT_EQ(header->Height, uint32_t(k.height));
        EXPECT_EQ(header->BitDepth, k.depth);
        EXPECT_EQ(header->ColorType, k.colourType);
        EXPECT_EQ(header->Interlace, k.interlaced ? 1 : 0);
        EXPECT_EQ(header->Compression, 0);
        EXPECT_FALSE(ReadPngHeader(std::span(file).first(28))) << "cut";
        std::vector<uint8_t> renamed = file;
        renamed[15] = 'X'; // IHDX
        EXPECT_FALSE(ReadPngHeader(renamed)) << "renamed";
    }
}

TEST(GifReader, FirstFrameOnItsScreen)
{
    // Outside the first frame the screen shows the transparent index (3,
    // white here, under alpha); the second frame is not drawn.
    const TBitmap bmp = DecodeGif(encoders::EncodeGif(twoFrames()));
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    const TColor W = clWhite, R = clRed, G = clLime, B = clBlue;
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { W, W, W, W, W, R, G, W, W, B, W, W }));

    // Without transparency the background index fills; a frame reaching past
    // the screen makes the screen larger.
    GifSpec spec { 2, 1, 2, kColours };
    GifFrame frame { 1, 0, 2, 2 };
    frame.indices = { 0, 0, 1, 1 };
    spec.frames = { frame };
    EXPECT_EQ(Pixels(DecodeGif(encoders::EncodeGif(spec))), (std::vector<TColor> { B, R, R, B, G, G }));

    // A frame without pixels places nothing and grows nothing, wherever it lies
    // (found by fuzzing: 60 bytes asked for a 13620 x 16421 screen).
    // Written as a 1 x 1 frame, then moved and emptied (giflib writes no empty frame).
    GifFrame one { 0, 0, 1, 1 };
    one.indices = { 1 };
    spec.frames = { one };
    std::vector<uint8_t> file = encoders::EncodeGif(spec);
    const size_t descriptor = 6 + 7 + kColours.size();
    ASSERT_EQ(file[descriptor], 0x2C);
    const uint8_t placed[8] = { 0x34, 0x35, 0, 0, 0, 0, 0x25, 0x40 }; // at 13620, 0; 0 x 16421
    std::copy(placed, placed + 8, file.begin() + static_cast<std::ptrdiff_t>(descriptor) + 1);
    const TBitmap plain = DecodeGif(file);
    EXPECT_EQ(plain.Width(), 2);
    EXPECT_EQ(plain.Height(), 1);
}

// The frame's data must be able to hold its pixels (LZW gives at most 4096
// pixels for a 12-bit code) before the screen is allocated.
TEST(GifReader, FrameLargerThanItsDataCanHoldIsTruncated)
{
    GifSpec spec { 2, 1, 0, kColours };
    GifFrame frame { 0, 0, 2, 1 };
    frame.indices = { 0, 1 };
    spec.frames = { frame };
    std::vector<uint8_t> file = encoders::EncodeGif(spec);
    const size_t descriptor = 6 + 7 + kColours.size();
    ASSERT_EQ(file[descriptor], 0x2C);
    file[descriptor + 5] = file[descriptor + 6] = 0xFF; // 65535 wide
    file[descriptor + 7] = file[descriptor + 8] = 0x0F; // 3855 high
    try {
        DecodeGif(file);
        FAIL() << "a frame of 2^28 pixels was read from " << file.size() << " bytes";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "GIF image is not valid: the file is truncated");
    }
}

TEST(GifReader, TransparentIndexComesInAsAlphaOverWhite)
{
    // Index 0 (red) is transparent: white with alpha 0; the others keep their colours, opaque.
    GifSpec spec { 3, 1, 0, kColours };
    GifFrame frame { 0, 0, 3, 1 };
    frame.indices = { 0, 1, 0 };
    frame.transparent = 0;
    spec.frames = { frame };
    const TBitmap seeThrough = DecodeGif(encoders::EncodeGif(spec));
    ASSERT_EQ(seeThrough.PixelFormat(), pf32bit);
    EXPECT_EQ(Pixels(seeThrough), (std::vector<TColor> { clWhite, clLime, clWhite }));
    const uint8_t* row = seeThrough.ScanLine(0);
    EXPECT_EQ((std::vector<int> { row[3], row[7], row[11] }), (std::vector<int> { 0, 255, 0 }));

    // A transparent index no pixel uses leaves the picture indexed.
    frame.indices = { 1, 1, 2 };
    spec.frames = { frame };
    const TBitmap opaque = DecodeGif(encoders::EncodeGif(spec));
    EXPECT_EQ(opaque.PixelFormat(), pf4bit);
    EXPECT_EQ(Pixels(opaque), (std::vector<TColor> { clLime, clLime, clBlue }));
}

TEST(GifReader, AControlBlockWithoutTransparencyLeavesEveryIndexOpaque)
{
    // An animation's delay with the transparency flag off: the block's index
    // byte (0, black) is no transparent colour.
    const std::vector<uint8_t> blackFirst = { 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    GifSpec spec { 3, 1, 0, blackFirst };
    GifFrame frame { 0, 0, 3, 1 };
    frame.indices = { 0, 1, 0 };
    frame.delay = 10;
    spec.frames = { frame };
    const TBitmap bmp = DecodeGif(encoders::EncodeGif(spec));
    EXPECT_NE(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clBlack, clLime, clBlack }));
}

TEST(GifReader, InterlacingLocalTablesAndFormats)
{
    // Ten rows written in the four interlace passes come back in order.
    GifSpec spec { 1, 10, 0, kColours };
    GifFrame frame { 0, 0, 1, 10, true };
    for (int y = 0; y < 10; ++y)
        frame.indices.push_back(static_cast<uint8_t>(y % 4));
    spec.frames = { frame };
    const TBitmap interlaced = DecodeGif(encoders::EncodeGif(spec));
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(interlaced.GetPixel(0, y), (std::vector<TColor> { clRed, clLime, clBlue, clWhite }[y % 4]))
            << y;

    // A local table wins over the global one; two colours give pf1bit.
    GifSpec local { 2, 1, 0, kColours };
    GifFrame small { 0, 0, 2, 1 };
    small.localColours = { 9, 9, 9, 200, 100, 50 };
    small.indices = { 1, 0 };
    local.frames = { small };
    const TBitmap two = DecodeGif(encoders::EncodeGif(local));
    EXPECT_EQ(two.PixelFormat(), pf1bit);
    EXPECT_EQ(Pixels(two), (std::vector<TColor> { RGB(200, 100, 50), RGB(9, 9, 9) }));

    // An index past a 2-entry table keeps its value (black), not cut to 1
    // bit. Written with a 4-entry local table, then the table cut to 2.
    small.localColours = { 9, 9, 9, 200, 100, 50, 1, 1, 1, 2, 2, 2 };
    small.indices = { 3, 1 };
    local.frames = { small };
    std::vector<uint8_t> file = encoders::EncodeGif(local);
    const size_t descriptor = 6 + 7 + kColours.size();
    ASSERT_EQ(file[descriptor], 0x2C);
    ASSERT_EQ(file[descriptor + 9] & 7, 1);
    file[descriptor + 9] &= ~7;
    file.erase(file.begin() + descriptor + 10 + 6, file.begin() + descriptor + 10 + 12);
    const TBitmap past = DecodeGif(file);
    EXPECT_EQ(past.PixelFormat(), pf4bit);
    EXPECT_EQ(Pixels(past), (std::vector<TColor> { clBlack, RGB(200, 100, 50) }));

    // 256 colours give pf8bit.
    GifSpec wide { 1, 1, 0, std::vector<uint8_t>(768, 7) };
    GifFrame one { 0, 0, 1, 1 };
    one.indices = { 200 };
    wide.frames = { one };
    EXPECT_EQ(DecodeGif(encoders::EncodeGif(wide)).PixelFormat(), pf8bit);
}

TEST(GifReader, DamagedFilesFailCleanly)
{
    GifSpec single = twoFrames();
    single.frames.pop_back();
    const std::vector<uint8_t> file = encoders::EncodeGif(single);
    // Everything but the trailer is needed.
    ExpectEveryTruncationFails(std::span(file).first(file.size() - 1), DecodeGif);
    ExpectCorruptionIsContained(file, DecodeGif);
    GifSpec empty { 2, 2, 0, kColours };
    EXPECT_THROW(DecodeGif(encoders::EncodeGif(empty)), EInvalidGraphic);
    EXPECT_THROW(DecodeGif(std::vector<uint8_t> { 'G', 'I', 'F' }), EInvalidGraphic);
    // A 20000 x 20000 screen is beyond the pixel limit.
    std::vector<uint8_t> huge = file;
    huge[6] = huge[8] = 0x20;
    huge[7] = huge[9] = 0x4E;
    EXPECT_THROW(DecodeGif(huge), EInvalidGraphic);
}
