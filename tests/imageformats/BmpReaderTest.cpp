#include "ReaderTestSupport.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "support/TestImages.h"

#include <string>

using namespace readertest;

namespace
{

// A Windows v1 info header.
Bytes infoHeader(
    int32_t width, int32_t height, unsigned bitCount, uint32_t compression = 0, uint32_t colorsUsed = 0)
{
    Bytes b;
    b.le32(40).le32(static_cast<uint32_t>(width)).le32(static_cast<uint32_t>(height)).le16(1).le16(bitCount);
    b.le32(compression).le32(0).le32(0).le32(0).le32(colorsUsed).le32(0);
    return b;
}

// "BM" file header in front of a DIB whose pixels start at dibPixelOffset.
Bytes withFileHeader(const Bytes& dib, size_t dibPixelOffset)
{
    Bytes b;
    b.text("BM")
        .le32(static_cast<uint32_t>(14 + dib.size()))
        .le32(0)
        .le32(static_cast<uint32_t>(14 + dibPixelOffset));
    return b.append(dib);
}

// Palette entries as blue, green, red, 0.
Bytes& palette(Bytes& b, std::initializer_list<TColor> colours)
{
    for (TColor c : colours)
        b.u8(GetBValue(c)).u8(GetGValue(c)).u8(GetRValue(c)).u8(0);
    return b;
}

constexpr TColor k0 = clBlack, k1 = clRed, k2 = clLime, k3 = clBlue;

Bytes rle8File()
{
    // 6 x 4, rows stored bottom-up. Bottom row: a run of 3 x index 1, an
    // absolute run 1 2 3 (padded), end of line. Next row up: a delta 2 right,
    // 1 down skips the rest of it and lands at x 2 of the row above, where a
    // run of 9 x index 2 is cut at the right edge; end of line. Top row: an
    // absolute run 3 2 1, end of bitmap.
    Bytes dib = infoHeader(6, 4, 8, 1, 4);
    palette(dib, { k0, k1, k2, k3 });
    const size_t offset = dib.size();
    dib.u8s({ 3, 1, 0, 3, 1, 2, 3, 0, 0, 0 });
    dib.u8s({ 0, 2, 2, 1 });
    dib.u8s({ 9, 2, 0, 0 });
    dib.u8s({ 0, 3, 3, 2, 1, 0, 0, 1 });
    return withFileHeader(dib, offset);
}

} // namespace

TEST(BmpReader, Rle8RunsAbsoluteRunsDeltasAndEdges)
{
    const TBitmap bmp = DecodeBmpOrDib(rle8File());
    ASSERT_EQ(bmp.PixelFormat(), pf8bit);
    const std::vector<TColor> want = {
        k3, k2, k1, k0, k0, k0, // top row: absolute run
        k0, k0, k2, k2, k2, k2, // run of 9 cut at the right edge, after the delta's skip
        k0, k0, k0, k0, k0, k0, // skipped by the delta
        k1, k1, k1, k1, k2, k3, // bottom row
    };
    EXPECT_EQ(Pixels(bmp), want);
    ExpectEveryTruncationFails(rle8File().data, DecodeBmpOrDib, 1, 0);
}

TEST(BmpReader, Rle4OddAbsoluteRunsAndDeltaPastTheBottom)
{
    // 5 x 2: bottom row absolute 5 nibbles 1 2 3 1 2 (3 bytes, padded to 4),
    // then a delta that leaves the image ends the decode.
    Bytes dib = infoHeader(5, 2, 4, 2, 4);
    palette(dib, { k0, k1, k2, k3 });
    const size_t offset = dib.size();
    dib.u8s({ 0, 5, 0x12, 0x31, 0x20, 0x00, 0, 2, 0, 9, 4, 0x33 });
    const TBitmap bmp = DecodeBmp(withFileHeader(dib, offset));
    ASSERT_EQ(bmp.PixelFormat(), pf4bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { k0, k0, k0, k0, k0, k1, k2, k3, k1, k2 }));
}

TEST(BmpReader, LongRunsOnOneLineStayInsideTheImage)
{
    // Thousands of full runs without an end of line: positions must not run away.
    Bytes dib = infoHeader(3, 1, 8, 1, 2);
    palette(dib, { k0, k1 });
    const size_t offset = dib.size();
    for (int i = 0; i < 5000; ++i)
        dib.u8s({ 255, 1, 0, 2, 255, 0 });
    dib.u8s({ 0, 1 });
    const TBitmap bmp = DecodeBmp(withFileHeader(dib, offset));
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { k1, k1, k1 }));
}

TEST(BmpReader, BitFieldsAndSixteenBitLayouts)
{
    struct Case {
        const char* name;
        unsigned bitCount;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint32_t pixel;
        TPixelFormat format;
        TColor colour;
    };
    const Case cases[] = {
        { "565", 16, 3, { 0xF800, 0x07E0, 0x001F }, 0xF800, pf16bit, clRed },
        { "555 masks", 16, 3, { 0x7C00, 0x03E0, 0x001F }, 0x03E0, pf15bit, clLime },
        { "555 plain", 16, 0, {}, 0x001F, pf15bit, clBlue },
        { "4444", 16, 3, { 0x0F00, 0x00F0, 0x000F }, 0x0F0F, pf24bit, RGB(255, 0, 255) },
        { "32 masks", 32, 3, { 0x0000FF00, 0x00FF0000, 0xFF000000 }, 0x80402000, pf24bit,
            RGB(0x20, 0x40, 0x80) },
        { "32 alpha masks", 32, 6, { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 }, 0x7F102030, pf24bit,
            RGB(0x10, 0x20, 0x30) },
        // A v5 header carries its masks inside the header.
        { "v5 header", 32, 3, { 0x000000FF, 0x0000FF00, 0x00FF0000, 0 }, 0x00302010, pf24bit,
            RGB(0x10, 0x20, 0x30) },
    };
    for (const Case& c : cases) {
        const bool v5 = std::string(c.name) == "v5 header";
        Bytes dib = infoHeader(1, 1, c.bitCount, c.compression);
        if (v5) {
            dib.data[0] = 124;
            for (uint32_t m : c.masks)
                dib.le32(m);
            dib.zeros(124 - 56);
        } else {
            for (uint32_t m : c.masks)
                dib.le32(m);
        }
        if (c.bitCount == 16)
            dib.le16(c.pixel).le16(0); // rows are padded to 4 bytes
        else
            dib.le32(c.pixel);
        const TBitmap bmp = DecodeBmpOrDib(dib);
        EXPECT_EQ(bmp.PixelFormat(), c.format) << c.name;
        EXPECT_EQ(bmp.GetPixel(0, 0), c.colour) << c.name;
    }
}

TEST(BmpReader, HeadersOfOs2AndTopDownRows)
{
    // OS/2 1.x: 12-byte header, 16-bit sizes, a full table of 3-byte entries.
    Bytes os2v1;
    os2v1.le32(12).le16(2).le16(2).le16(1).le16(1);
    os2v1.u8s({ 0, 0, 255, 0, 255, 0 }); // red, green
    os2v1.u8s({ 0x40, 0, 0, 0, 0x80, 0, 0, 0 }); // bottom row 0 1, top row 1 0
    EXPECT_EQ(Pixels(DecodeBmpOrDib(os2v1)), (std::vector<TColor> { clLime, clRed, clRed, clLime }));

    // OS/2 2.x: a 64-byte header whose compression 3 means Huffman, refused
    // rather than taken for bit fields.
    Bytes os2v2;
    os2v2.le32(64).le32(1).le32(1).le16(1).le16(8).le32(0).le32(0).le32(0).le32(0).le32(1).zeros(64 - 36);
    palette(os2v2, { clBlue }).u8s({ 0, 0, 0, 0 });
    EXPECT_EQ(DecodeBmpOrDib(os2v2).GetPixel(0, 0), clBlue);
    os2v2.data[16] = 3;
    EXPECT_THROW(DecodeBmpOrDib(os2v2), EInvalidGraphic);

    // A negative height puts the first row at the top.
    Bytes topDown = infoHeader(1, -2, 24);
    topDown.u8s({ 0, 0, 255, 0, 255, 0, 0, 0 });
    EXPECT_EQ(Pixels(DecodeBmpOrDib(topDown)), (std::vector<TColor> { clRed, clBlue }));
}

TEST(BmpReader, ShortColourTablesAndTablesBeforeDirectPixels)
{
    // Two entries for an 8-bit image: index 2 lies past the table and shows black.
    Bytes shortTable = infoHeader(3, 1, 8, 0, 2);
    palette(shortTable, { clRed, clLime }).u8s({ 1, 0, 2, 0 });
    const TBitmap bmp = DecodeBmpOrDib(shortTable);
    EXPECT_EQ(bmp.ColorTable().size(), 2u);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clLime, clRed, clBlack }));

    // A packed 24-bit DIB may carry a colour table; the pixels follow it.
    Bytes direct = infoHeader(1, 1, 24, 0, 2);
    palette(direct, { clWhite, clWhite }).u8s({ 255, 0, 0, 0 });
    EXPECT_EQ(DecodeBmpOrDib(direct).GetPixel(0, 0), clBlue);
}

TEST(BmpReader, DamagedFilesFailCleanly)
{
    // Declared sizes beyond the limits fail before anything is allocated.
    EXPECT_THROW(DecodeBmpOrDib(infoHeader(70000, 1, 24)), EInvalidGraphic);
    EXPECT_THROW(DecodeBmpOrDib(infoHeader(30000, 30000, 24)), EInvalidGraphic);
    EXPECT_THROW(DecodeBmpOrDib(infoHeader(1, 1, 7)), EInvalidGraphic);
    EXPECT_THROW(DecodeBmpOrDib(infoHeader(1, 1, 24, 1)), EInvalidGraphic); // RLE8 needs 8 bits
    EXPECT_THROW(DecodeBmpOrDib(infoHeader(-1, 1, 24)), EInvalidGraphic);
    // Rows that are not all there.
    Bytes rows = infoHeader(2, 2, 24);
    rows.zeros(15);
    EXPECT_THROW(DecodeBmpOrDib(rows), EInvalidGraphic);

    const std::vector<uint8_t> plain = EncodeBmp(testing_support::PatternBitmap(3, 2, pf8bit));
    ExpectEveryTruncationFails(plain, DecodeBmp, 1, 0);
    ExpectCorruptionIsContained(rle8File().data, DecodeBmpOrDib);
}
