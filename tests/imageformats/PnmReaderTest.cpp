/*
 * Decodes small PNM images built in memory and compares the pixels, row by row from the top, with
 * the expected colours. Plain files, whose samples are written as text, come straight from string
 * literals, while most binary ones are chained together with Bytes. The last test feeds in damaged
 * files, which must end in EInvalidGraphic and no other exception.
 */
#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"

#include <string>

using namespace readertest;

namespace
{

// A literal passed here ends at its first zero byte, so files with zero samples are built with
// Bytes.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(PnmReader, PlainAndBinaryBitmapsWithComments)
{
    const TColor W = clWhite, K = clBlack;
    // Plain bitmaps may run their digits together; 1 is black.
    const TBitmap plain = DecodePnm(bytesOf("P1\n# a comment\n3 2\n1 0 1\n011"));
    EXPECT_EQ(plain.PixelFormat(), pf1bit);
    EXPECT_EQ(Pixels(plain), (std::vector<TColor> { K, W, K, W, K, K }));

    Bytes binary;
    // Binary rows start on a byte boundary: 10 pixels take two bytes, and the low 6 bits of the
    // second are padding.
    binary.text("P4 #width next\n10 2\n").u8s({ 0b10000000, 0b01000000, 0xFF, 0xC0 });
    EXPECT_EQ(Pixels(DecodePnm(binary)),
        (std::vector<TColor> { K, W, W, W, W, W, W, W, W, K, K, K, K, K, K, K, K, K, K, K }));
}

TEST(PnmReader, SamplesScaleFromTheirMaximum)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> greys;
    };
    Bytes wide;
    wide.text("P5 3 1 65535\n").be16(0).be16(0x8000).be16(0xFFFF);
    Bytes odd;
    odd.text("P5 3 1 1000\n").be16(0).be16(500).be16(1200); // past the maximum counts as the maximum
    // Samples scale to 0..255 and round to nearest: 7 of 15 gives 119, and 500 of 1000 gives
    // 127.5, hence 128.
    const Case cases[] = {
        { "plain 255", bytesOf("P2 3 1 255 0 128 255"), { 0, 128, 255 } },
        { "plain 15", bytesOf("P2\n3 1\n15\n0 7 15\n"), { 0, 119, 255 } },
        { "plain 1", bytesOf("P2 2 1 1 0 1"), { 0, 255 } },
        { "binary 255", Bytes().text("P5 3 1 255\n").u8s({ 0, 77, 255 }).data, { 0, 77, 255 } },
        { "binary 3", Bytes().text("P5 4 1 3\n").u8s({ 0, 1, 2, 3 }).data, { 0, 85, 170, 255 } },
        { "binary 65535", wide.data, { 0, 0x80, 0xFF } },
        { "binary 1000", odd.data, { 0, 128, 255 } },
    };
    for (const Case& c : cases) {
        const TBitmap bmp = DecodePnm(c.file);
        ASSERT_EQ(bmp.PixelFormat(), pf8bit) << c.name;
        std::vector<uint8_t> greys;
        for (TColor colour : Pixels(bmp))
            greys.push_back(GetRValue(colour));
        EXPECT_EQ(greys, c.greys) << c.name;
    }
}

TEST(PnmReader, ColourImagesPlainAndBinary)
{
    const std::vector<TColor> want = { RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(10, 20, 30) };
    EXPECT_EQ(Pixels(DecodePnm(bytesOf("P3 2 2 255\n255 0 0  0 255 0\n0 0 255 10 20 30\n"))), want);
    Bytes binary;
    binary.text("P6\n2 2\n255\n").u8s({ 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30 });
    const TBitmap bmp = DecodePnm(binary);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(bmp), want);
    Bytes sixteen;
    // With maximum 65535 the high byte is kept: 0xFF00 gives 0xFF, where scaling and rounding
    // would give 254.
    sixteen.text("P6 1 1 65535 ").be16(0xFF00).be16(0x0100).be16(0x7FFF);
    EXPECT_EQ(DecodePnm(sixteen).GetPixel(0, 0), RGB(0xFF, 0x01, 0x7F));
}

TEST(PnmReader, DamagedFilesFailCleanly)
{
    for (const char* text :
        { "P7 1 1 255\n", "P5 1 1 0\n", "P5 1 1 70000\n", "P5 0 1 255\n", "P5 x 1 255\n", "P2 1 1 255 -3",
            "P1 1 1 2", "P5 99999999999 1 255\n", "P6 40000 40000 255\n", "P5 3 1 255\n\x01" })
        EXPECT_THROW(DecodePnm(bytesOf(text)), EInvalidGraphic) << text;
    Bytes binary;
    // 2 x 2 pixels of three 16-bit samples need exactly these 24 bytes, so losing even one must
    // fail.
    binary.text("P6 2 2 65535\n").zeros(24);
    ExpectEveryTruncationFails(binary.data, DecodePnm);
    // The last sample is a single digit with nothing after it; ending in 66 or a newline would
    // leave a shorter prefix that is still a complete file.
    ExpectEveryTruncationFails(bytesOf("P3 2 1 255 1 2 3 4 5 6"), DecodePnm);
    ExpectCorruptionIsContained(binary.data, DecodePnm);
}
