#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"

using namespace readertest;

namespace
{

const TColor kMagenta = RGB(255, 0, 255);

Bytes header(unsigned type, unsigned width, unsigned height, unsigned depth, unsigned descriptor = 0,
    unsigned mapType = 0, unsigned mapFirst = 0, unsigned mapLength = 0, unsigned mapBits = 0,
    unsigned idLength = 0)
{
    Bytes b;
    b.u8(idLength).u8(mapType).u8(type).le16(mapFirst).le16(mapLength).u8(mapBits);
    b.le16(0).le16(0).le16(width).le16(height).u8(depth).u8(descriptor);
    return b;
}

Bytes& bgr(Bytes& b, TColor c)
{
    return b.u8(GetBValue(c)).u8(GetGValue(c)).u8(GetRValue(c));
}

} // namespace

TEST(TgaReader, EveryOriginCornerGivesTheSamePicture)
{
    // Red, green on top; blue, magenta below, stored from each corner.
    struct Corner {
        const char* name;
        unsigned descriptor;
        std::vector<TColor> stored;
    };
    const Corner corners[] = {
        { "bottom left", 0x00, { clBlue, kMagenta, clRed, clLime } },
        { "top left", 0x20, { clRed, clLime, clBlue, kMagenta } },
        { "bottom right", 0x10, { kMagenta, clBlue, clLime, clRed } },
        { "top right", 0x30, { clLime, clRed, kMagenta, clBlue } },
    };
    for (const Corner& c : corners) {
        Bytes file = header(2, 2, 2, 24, c.descriptor);
        for (TColor colour : c.stored)
            bgr(file, colour);
        const TBitmap bmp = DecodeTga(file);
        EXPECT_EQ(bmp.PixelFormat(), pf24bit);
        EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clRed, clLime, clBlue, kMagenta })) << c.name;
    }
}

TEST(TgaReader, ColourMapsGreysAndDepths)
{
    // Colour map starting at index 2, with an image ID to step over.
    Bytes mapped = header(1, 3, 1, 8, 0x20, 1, 2, 2, 24, 3);
    mapped.text("ID!");
    bgr(bgr(mapped, clRed), clBlue).u8s({ 2, 3, 0 });
    TBitmap bmp = DecodeTga(mapped);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clRed, clBlue, clBlack }));

    // 16-bit colour map entries A RRRRR GGGGG BBBBB.
    Bytes map16 = header(1, 2, 1, 8, 0x20, 1, 0, 2, 16);
    map16.le16(0x7C00).le16(0x001F).u8s({ 1, 0 });
    EXPECT_EQ(Pixels(DecodeTga(map16)), (std::vector<TColor> { clBlue, clRed }));

    // 16-bit indices are looked up into 24-bit pixels.
    Bytes wideIndex = header(1, 2, 1, 16, 0x20, 1, 300, 1, 24);
    bgr(wideIndex, clLime).le16(300).le16(5);
    bmp = DecodeTga(wideIndex);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clLime, clBlack }));

    // Indices past the end of the map show black, looked up or kept indexed.
    Bytes pastEnd16 = header(1, 8, 1, 16, 0x20, 1, 0, 2, 24);
    bgr(bgr(pastEnd16, clRed), clBlue);
    for (unsigned index = 0; index < 8; ++index)
        pastEnd16.le16(index);
    EXPECT_EQ(Pixels(DecodeTga(pastEnd16)),
        (std::vector<TColor> { clRed, clBlue, clBlack, clBlack, clBlack, clBlack, clBlack, clBlack }));
    Bytes pastEnd8 = header(1, 4, 1, 8, 0x20, 1, 0, 2, 24);
    bgr(bgr(pastEnd8, clRed), clBlue).u8s({ 1, 2, 3, 255 });
    EXPECT_EQ(Pixels(DecodeTga(pastEnd8)), (std::vector<TColor> { clBlue, clBlack, clBlack, clBlack }));

    // 15-bit true colour keeps its layout; 32 bits keep their alpha.
    Bytes fifteen = header(2, 2, 1, 15, 0x20);
    fifteen.le16(0x03E0).le16(0x8000 | 0x7C00);
    bmp = DecodeTga(fifteen);
    EXPECT_EQ(bmp.PixelFormat(), pf15bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clLime, clRed }));

    Bytes alpha = header(2, 1, 1, 32, 0x28);
    alpha.u8s({ 1, 2, 3, 77 });
    bmp = DecodeTga(alpha);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(3, 2, 1));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 77 });

    Bytes grey = header(3, 2, 1, 8, 0x20);
    grey.u8s({ 0, 200 });
    bmp = DecodeTga(grey);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clBlack, RGB(200, 200, 200) }));

    Bytes greyAlpha = header(3, 1, 1, 16, 0x28);
    greyAlpha.u8s({ 90, 30 });
    bmp = DecodeTga(greyAlpha);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(90, 90, 90));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 30 });
}

namespace
{

// 3 x 2 true colour, RLE, top-left origin: a run of 4 red crosses the end
// of the first row, then a literal packet of green and blue.
Bytes rleFile()
{
    Bytes file = header(10, 3, 2, 24, 0x20);
    bgr(file.u8(0x83), clRed);
    bgr(bgr(file.u8(0x01), clLime), clBlue);
    return file;
}

} // namespace

TEST(TgaReader, RlePacketsRunAcrossRows)
{
    EXPECT_EQ(
        Pixels(DecodeTga(rleFile())), (std::vector<TColor> { clRed, clRed, clRed, clRed, clLime, clBlue }));

    // A run that overshoots the last pixel is cut there.
    Bytes over = header(11, 2, 1, 8, 0x20);
    over.u8s({ 0xFF, 9 });
    EXPECT_EQ(Pixels(DecodeTga(over)), (std::vector<TColor> { RGB(9, 9, 9), RGB(9, 9, 9) }));
}

TEST(TgaReader, DamagedFilesFailCleanly)
{
    EXPECT_THROW(DecodeTga(header(0, 1, 1, 24)), EInvalidGraphic); // no image
    EXPECT_THROW(DecodeTga(header(32, 1, 1, 24)), EInvalidGraphic); // Huffman, not read
    EXPECT_THROW(DecodeTga(header(2, 1, 1, 12)), EInvalidGraphic); // depth
    EXPECT_THROW(DecodeTga(header(1, 1, 1, 8)), EInvalidGraphic); // colour map missing
    EXPECT_THROW(DecodeTga(header(1, 1, 1, 8, 0, 1, 0, 1, 20)), EInvalidGraphic); // entry size
    EXPECT_THROW(DecodeTga(header(2, 0, 1, 24)), EInvalidGraphic); // empty
    // 65535 x 65535 is beyond the pixel limit, and a tiny RLE file cannot
    // fill 20000 x 10000 pixels: both fail before allocating.
    EXPECT_THROW(DecodeTga(header(2, 65535, 65535, 24)), EInvalidGraphic);
    Bytes huge = header(10, 20000, 10000, 32);
    huge.u8s({ 0xFF, 1, 2, 3, 4 });
    EXPECT_THROW(DecodeTga(huge), EInvalidGraphic);

    ExpectEveryTruncationFails(rleFile().data, DecodeTga);
    Bytes raw = header(1, 2, 2, 8, 0, 1, 0, 2, 16, 2);
    raw.text("id").le16(0x7FFF).le16(0).u8s({ 0, 1, 1, 0 });
    ExpectEveryTruncationFails(raw.data, DecodeTga);
    ExpectCorruptionIsContained(raw.data, DecodeTga);
    ExpectCorruptionIsContained(rleFile().data, DecodeTga);
}
