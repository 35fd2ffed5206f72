#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"

using namespace readertest;

namespace
{

// The 128-byte header; the 16-entry palette holds black, red, green, blue,
// then white.
Bytes header(unsigned bits, unsigned planes, unsigned width, unsigned height, unsigned lineBytes,
    unsigned encoding = 1, unsigned maker = 0x0A)
{
    Bytes b;
    b.u8(maker)
        .u8(5)
        .u8(encoding)
        .u8(bits)
        .le16(0)
        .le16(0)
        .le16(width - 1)
        .le16(height - 1)
        .le16(72)
        .le16(72);
    b.u8s({ 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 });
    for (int i = 4; i < 16; ++i)
        b.u8s({ 255, 255, 255 });
    b.u8(0).u8(planes).le16(lineBytes).le16(1).zeros(58);
    return b;
}

// RLE of one byte value repeated n times (n < 64), or a literal byte.
Bytes& run(Bytes& b, unsigned n, unsigned value)
{
    return b.u8(0xC0 | n).u8(value);
}

Bytes rgbFile()
{
    Bytes b = header(8, 3, 2, 2, 3);
    run(b, 4, 255).u8s({ 0, 0, 0 });
    run(b, 1, 255).u8(0);
    b.u8s({ 1, 2, 0, 3, 4, 0, 5, 6, 0 });
    return b;
}

} // namespace

TEST(PcxReader, IndexedDepthsAndPlanes)
{
    // 1 bit, 1 plane: black and white whatever the header palette says.
    Bytes mono = header(1, 1, 10, 1, 2);
    mono.u8s({ 0x80, 0x40 });
    TBitmap bmp = DecodePcx(mono);
    EXPECT_EQ(bmp.PixelFormat(), pf1bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), clWhite);
    EXPECT_EQ(bmp.GetPixel(1, 0), clBlack);
    EXPECT_EQ(bmp.GetPixel(9, 0), clWhite);

    // 1 bit in 4 planes (EGA): plane p gives bit p of the index. An odd
    // count of bytes per line, as written without padding.
    Bytes ega = header(1, 4, 3, 1, 1);
    ega.u8s({ 0b10100000, 0b01100000, 0, 0 }); // indices 1, 2, 3
    bmp = DecodePcx(ega);
    EXPECT_EQ(bmp.PixelFormat(), pf4bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clRed, clLime, clBlue }));

    // 2 bits in one plane (CGA) and 4 bits in one plane use the header palette.
    Bytes cga = header(2, 1, 4, 1, 1);
    cga.u8(0b00011011);
    EXPECT_EQ(Pixels(DecodePcx(cga)), (std::vector<TColor> { clBlack, clRed, clLime, clBlue }));
    Bytes four = header(4, 1, 3, 1, 2);
    four.u8s({ 0x32, 0x40 });
    EXPECT_EQ(Pixels(DecodePcx(four)), (std::vector<TColor> { clBlue, clLime, clWhite }));
}

TEST(PcxReader, EightBitPaletteAtTheEndAndTrueColourPlanes)
{
    // 8 bits: the 256-colour palette after 0x0C at the end of the file.
    Bytes indexed = header(8, 1, 3, 1, 4);
    run(indexed, 2, 7).u8s({ 9, 0 });
    indexed.u8(0x0C);
    for (int i = 0; i < 256; ++i)
        indexed.u8s({ static_cast<unsigned>(i), 0, static_cast<unsigned>(255 - i) });
    TBitmap bmp = DecodePcx(indexed);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { RGB(7, 0, 248), RGB(7, 0, 248), RGB(9, 0, 246) }));

    // Without that palette the indices are greys.
    Bytes grey = header(8, 1, 2, 1, 2, 0);
    grey.u8s({ 5, 250 });
    EXPECT_EQ(Pixels(DecodePcx(grey)), (std::vector<TColor> { RGB(5, 5, 5), RGB(250, 250, 250) }));

    // 24 bits as three planes (red, green, blue lines); 2 x 2, 3 bytes per
    // line. Row 0: red 255 255 -, green 255 0 -, blue 0 255 -, its first run
    // running from the red line into the green one.
    Bytes rgb = rgbFile();
    bmp = DecodePcx(rgb);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clYellow, clFuchsia, RGB(1, 3, 5), RGB(2, 4, 6) }));

    // Uncompressed files exist too; four planes keep their alpha.
    Bytes rgba = header(8, 4, 1, 1, 1, 0);
    rgba.u8s({ 10, 20, 30, 40 });
    bmp = DecodePcx(rgba);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 40 });
}

TEST(PcxReader, WordScreenCaptureIsAlwaysRunLengthCoded)
{
    // Maker byte 0xCD, encoding byte 0: still RLE; odd line length of 1 byte.
    Bytes scr = header(1, 1, 8, 2, 1, 0, 0xCD);
    run(scr, 2, 0xF0);
    const TBitmap bmp = DecodePcx(scr);
    EXPECT_EQ(bmp.GetPixel(0, 1), clWhite);
    EXPECT_EQ(bmp.GetPixel(4, 1), clBlack);
}

TEST(PcxReader, DamagedFilesFailCleanly)
{
    EXPECT_THROW(DecodePcx(header(8, 1, 1, 1, 2).data), EInvalidGraphic); // no pixels
    EXPECT_THROW(DecodePcx(header(3, 1, 1, 1, 2).data), EInvalidGraphic); // 3 bits
    EXPECT_THROW(DecodePcx(header(8, 2, 1, 1, 2).data), EInvalidGraphic); // 16 index bits
    EXPECT_THROW(DecodePcx(header(8, 1, 100, 1, 50).data), EInvalidGraphic); // lines too short
    EXPECT_THROW(DecodePcx(header(8, 1, 1, 1, 2, 2).data), EInvalidGraphic); // encoding
    EXPECT_THROW(DecodePcx(header(8, 1, 1, 1, 2, 1, 0x0B).data), EInvalidGraphic);
    Bytes window = header(8, 1, 1, 1, 2);
    window.data[8] = 0; // xmax before xmin
    window.data[4] = 5;
    EXPECT_THROW(DecodePcx(window), EInvalidGraphic);
    // 60000 x 4000 8-bit declared in a few bytes fails before allocating.
    Bytes huge = header(8, 1, 60000, 4000, 60000);
    run(huge, 63, 1);
    EXPECT_THROW(DecodePcx(huge), EInvalidGraphic);

    const Bytes rgb = rgbFile();
    ExpectEveryTruncationFails(rgb.data, DecodePcx);
    ExpectCorruptionIsContained(rgb.data, DecodePcx);
}
