/*
 * Checks quarter turns of bitmaps to the left and right, on stored bits as well as on colours.
 * Helpers fill a bitmap with seeded random bytes and read a pixel back as a raw number, so formats
 * compare without any colour conversion. A hand-written 3 x 2 case fixes the direction, coordinate
 * formulas extend it to the listed formats, and round trips, empty sizes and a comparison with the
 * vector-free route cover the rest.
 */
#include "imaging/Turn.h"
#include "platform/graphics/Bitmap.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_support;

namespace
{

const TPixelFormat kFormats[] = { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice };

// The raw bits of pixel (x, y), whatever the format.
uint32_t RawPixel(const TBitmap& bmp, int x, int y)
{
    const uint8_t* row = bmp.ScanLine(y);
    const int bits = BitsPerPixel(bmp.PixelFormat());
    if (bits < 8) {
        // Below one byte per pixel, the leftmost pixel sits in the highest bits. At 4 bits, x = 2
        // reads byte 1 shifted by 4, and x = 3 reads the same byte with shift (2 - 1 - 1) * 4 = 0.
        const int perByte = 8 / bits;
        return (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
    }
    uint32_t value = 0;
    // Bytes join lowest first: at 24 bits, x = 2 takes bytes 6, 7 and 8 into the value at bits 0,
    // 8 and 16.
    for (int k = 0; k < bits / 8; ++k)
        value |= uint32_t { row[x * bits / 8 + k] } << (8 * k);
    return value;
}

// Same size, format and raw pixels (padding bits of a row's last byte aside).
bool SameRawPixels(const TBitmap& a, const TBitmap& b)
{
    // Sizes must match before the loops run, since these take their bounds from a alone and would
    // read outside a smaller b.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (RawPixel(a, x, y) != RawPixel(b, x, y))
                return false;
    return true;
}

// Random raw bytes in every row (any index is inside the default colour tables).
TBitmap RandomBitmap(int width, int height, TPixelFormat format, uint32_t seed)
{
    TBitmap bmp;
    bmp.SetPixelFormat(format);
    bmp.SetWidth(width);
    bmp.SetHeight(height);
    // mt19937 gives the same sequence for the same seed on any standard library, so a failure can
    // be repeated.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < bmp.BytesPerRow(); ++k)
            bmp.ScanLine(y)[k] = static_cast<uint8_t>(random());
    return bmp;
}

} // namespace

TEST(Turn, ThreeByTwoTurnsBothWays)
{
    const TColor a = RGB(1, 2, 3), b = RGB(4, 5, 6), c = RGB(7, 8, 9), d = RGB(10, 11, 12),
                 e = RGB(13, 14, 15), f = RGB(16, 17, 18);
    TBitmap source = SolidBitmap(3, 2, clBlack);
    const TColor rows[2][3] = { { a, b, c }, { d, e, f } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.SetPixel(x, y, rows[y][x]);

    // A left turn brings the source's last column to the top row (c, f); a right turn brings the
    // first column there, read from the bottom up (d, a).
    const auto left = TurnBitmapLeft(source);
    const auto right = TurnBitmapRight(source);
    const TColor leftRows[3][2] = { { c, f }, { b, e }, { a, d } };
    const TColor rightRows[3][2] = { { d, a }, { e, b }, { f, c } };
    for (const auto* turned : { left.get(), right.get() }) {
        ASSERT_EQ(turned->Width(), 2);
        ASSERT_EQ(turned->Height(), 3);
        EXPECT_EQ(turned->PixelFormat(), pf24bit);
    }
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 2; ++u) {
            EXPECT_EQ(left->GetPixel(u, v), leftRows[v][u]) << u << "," << v;
            EXPECT_EQ(right->GetPixel(u, v), rightRows[v][u]) << u << "," << v;
        }
}

// Every format turns in its own format, pixel for pixel, on sizes that cross
// the tiles and (for 1 and 4 bits) end inside a byte.
TEST(Turn, EveryFormatMovesWholePixels)
{
    for (TPixelFormat format : kFormats) {
        // 133 = 16 * 8 + 5 and 70 = 8 * 8 + 6, so 1-bit rows end inside a byte both before and
        // after the turn; at 4 bits only the 133-pixel rows do.
        const TBitmap source = RandomBitmap(133, 70, format, 17 + format);
        const auto left = TurnBitmapLeft(source);
        const auto right = TurnBitmapRight(source);
        ASSERT_EQ(left->Width(), 70);
        ASSERT_EQ(left->Height(), 133);
        ASSERT_EQ(right->Width(), 70);
        ASSERT_EQ(right->Height(), 133);
        EXPECT_EQ(left->PixelFormat(), format);
        EXPECT_EQ(left->ColorTable(), source.ColorTable());
        for (int v = 0; v < 133; ++v)
            for (int u = 0; u < 70; ++u) {
                // A left turn takes target (u, v) from source (width - 1 - v, u), so (0, 0) comes
                // from (132, 0). A right turn takes it from (v, height - 1 - u), so there (0, 0)
                // comes from (0, 69). ASSERT stops at the first wrong pixel instead of reporting
                // thousands.
                ASSERT_EQ(RawPixel(*left, u, v), RawPixel(source, 132 - v, u))
                    << format << " " << u << "," << v;
                ASSERT_EQ(RawPixel(*right, u, v), RawPixel(source, v, 69 - u))
                    << format << " " << u << "," << v;
            }
    }
}

TEST(Turn, FourTurnsOrBackAndForthGiveTheOriginal)
{
    for (TPixelFormat format : kFormats) {
        // Neither side is a multiple of 8 (121 = 15 * 8 + 1, 127 = 15 * 8 + 7), so 1-bit rows have
        // a partial last byte after odd and even turns alike.
        TBitmap source = RandomBitmap(121, 127, format, 5);
        if (format == pf8bit) {
            // A colour table of its own must come along.
            std::vector<TRGBQuad> table(256);
            for (int i = 0; i < 256; ++i)
                table[i] = TRGBQuad { static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0 };
            source.SetColorTable(table);
        }
        auto left = TurnBitmapLeft(source);
        // With the turn above this makes four, an even number of side swaps, so the sizes agree
        // again.
        for (int k = 0; k < 3; ++k)
            left = TurnBitmapLeft(*left);
        EXPECT_TRUE(SameRawPixels(*left, source)) << format;
        EXPECT_EQ(left->ColorTable(), source.ColorTable()) << format;

        auto right = TurnBitmapRight(source);
        for (int k = 0; k < 3; ++k)
            right = TurnBitmapRight(*right);
        EXPECT_TRUE(SameRawPixels(*right, source)) << format;

        EXPECT_TRUE(SameRawPixels(*TurnBitmapRight(*TurnBitmapLeft(source)), source)) << format;
    }
}

TEST(Turn, TinyAndEmptyBitmaps)
{
    const TBitmap dot = SolidBitmap(1, 1, RGB(9, 8, 7));
    EXPECT_TRUE(SamePixels(*TurnBitmapLeft(dot), dot));
    EXPECT_TRUE(SamePixels(*TurnBitmapRight(dot), dot));

    // The sides swap even without pixels: 5 x 0 becomes 0 x 5, and 0 x 3 becomes 3 x 0.
    for (auto size : { std::pair { 0, 0 }, std::pair { 5, 0 }, std::pair { 0, 3 } }) {
        TBitmap empty;
        empty.SetPixelFormat(pf24bit);
        empty.SetWidth(size.first);
        empty.SetHeight(size.second);
        const auto turned = TurnBitmapLeft(empty);
        EXPECT_EQ(turned->Width(), size.second);
        EXPECT_EQ(turned->Height(), size.first);
        EXPECT_EQ(TurnBitmapRight(empty)->Width(), size.second);
    }

    const TBitmap wide = PatternBitmap(254, 58);
    const auto tall = TurnBitmapRight(wide);
    EXPECT_EQ(tall->Width(), 58);
    EXPECT_EQ(tall->Height(), 254);
    // A right turn sends source (x, y) to (height - 1 - y, x), so (0, 0) lands at (57, 0).
    EXPECT_EQ(tall->GetPixel(57, 0), wide.GetPixel(0, 0));
    // A freshly made pattern is the reference here, which shows that turning leaves its source
    // unchanged.
    EXPECT_TRUE(SamePixels(wide, PatternBitmap(254, 58)));
}

// The vector route for 3-byte pixels (4 x 4 blocks, wide loads and stores
// only away from the row ends) against the plain one, on sizes around the
// block, tile and row-end boundaries.
TEST(Turn, VectorRouteMatchesThePlainOne)
{
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        const int width = 1 + static_cast<int>(random() % 140);
        const int height = 1 + static_cast<int>(random() % 140);
        const TBitmap source = RandomBitmap(width, height, pf24bit, static_cast<uint32_t>(round));
        for (bool left : { true, false }) {
            const auto fast = left ? TurnBitmapLeft(source) : TurnBitmapRight(source);
            const auto plain = turn_detail::TurnWithoutVectors(source, left);
            ASSERT_TRUE(SamePixels(*fast, *plain)) << width << "x" << height << (left ? " left" : " right");
            // Agreement alone would miss an error shared by both routes, so one corner is tied to
            // the source itself.
            ASSERT_EQ(RawPixel(*plain, 0, 0), RawPixel(source, left ? width - 1 : 0, left ? 0 : height - 1));
        }
    }
}
