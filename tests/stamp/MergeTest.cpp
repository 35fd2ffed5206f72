/*
 * Checks MergeWatermark, which mixes a 24-bit watermark into a 24-bit picture in place, along with
 * the helpers that convert a picture to 24 bits and test whether a bitmap fits. The tests build
 * small bitmaps of known colours, merge, and read pixels back or compare the whole picture with a
 * copy taken beforehand. The early ones fix the rounding, the placement limits, the key colour and
 * the refused inputs by hand. The last two use rows wide enough for the grouped pixel code and
 * compare it with a one-pixel rule. No state passes from one test to another.
 */
#include "stamp/Merge.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/OtherGraphics.h"
#include "support/TestImages.h"

#include <QImage>
#include <gtest/gtest.h>
#include <random>

using namespace testing_support;

namespace
{
// Runs one grey value through a 1 by 1 merge with keying off. Only red is read back, so a mix-up
// between channels would not show here.
uint8_t Channel(int merge, uint8_t picture, uint8_t watermark)
{
    TBitmap p = SolidBitmap(1, 1, RGB(picture, picture, picture));
    TBitmap w = SolidBitmap(1, 1, RGB(watermark, watermark, watermark));
    MergeWatermark(&p, &w, clNoColor, 0, 0, merge);
    return GetRValue(p.GetPixel(0, 0));
}
} // namespace

TEST(MergeWatermark, WorkedValuesAndOutOfRangeMergeValues)
{
    struct Case {
        int merge;
        uint8_t picture, watermark, want;
    };
    // The mix is ((10 - merge) * picture + merge * watermark) / 10 with the fraction dropped:
    // merge 3 of 0 over 255 gives 1785 / 10 = 178. Merge values outside 1 to 10 count as 10, so 0,
    // -4 and 11 all yield the watermark's 99.
    const Case cases[] = {
        { 3, 200, 100, 170 },
        { 3, 255, 0, 178 },
        { 1, 9, 0, 8 },
        { 1, 200, 100, 190 },
        { 10, 17, 99, 99 },
        { 0, 17, 99, 99 },
        { -4, 17, 99, 99 },
        { 11, 17, 99, 99 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Channel(c.merge, c.picture, c.watermark), c.want) << "merge " << c.merge;
}

TEST(MergeWatermark, ChannelsStayApartAndTheWatermarkIsUntouched)
{
    TBitmap p = PatternBitmap(8, 6);
    TBitmap w = PatternBitmap(3, 2);
    const TBitmap wBefore = w;
    // Read before the merge, which overwrites the picture. With the watermark placed at (2, 1),
    // this pixel receives the watermark's (1, 1).
    const TColor before = p.GetPixel(3, 2);
    MergeWatermark(&p, &w, clNoColor, 2, 1, 3);
    const TColor mixed = p.GetPixel(3, 2);
    const TColor wp = w.GetPixel(1, 1);
    EXPECT_EQ(GetRValue(mixed), (7 * GetRValue(before) + 3 * GetRValue(wp)) / 10);
    EXPECT_EQ(GetGValue(mixed), (7 * GetGValue(before) + 3 * GetGValue(wp)) / 10);
    EXPECT_EQ(GetBValue(mixed), (7 * GetBValue(before) + 3 * GetBValue(wp)) / 10);
    EXPECT_TRUE(SamePixels(w, wBefore));
}

TEST(MergeWatermark, BottomAndRightLimits)
{
    const TBitmap original = SolidBitmap(10, 8, clBlack);
    const TBitmap w = SolidBitmap(4, 3, clWhite);
    struct Case {
        int column, row;
        bool merges;
    };
    // The last position that fits is column 10 - 4 = 6 and row 8 - 3 = 5. One step further in
    // either direction draws nothing at all; the watermark is not clipped.
    const Case cases[] = { { 6, 5, true }, { 7, 5, false }, { 6, 6, false }, { 0, 0, true } };
    for (const Case& c : cases) {
        TBitmap p = original;
        MergeWatermark(&p, &w, clNoColor, c.column, c.row, 10);
        EXPECT_EQ(!SamePixels(p, original), c.merges) << c.column << "," << c.row;
        if (c.merges) {
            EXPECT_EQ(p.GetPixel(c.column + 3, c.row + 2), clWhite);
        }
    }
}

TEST(MergeWatermark, KeyColourRules)
{
    struct Case {
        TColor key;
        TColor pixel;
        bool keyedOut;
    };
    // The key's top byte is ignored, so 0x01FFFFFF still matches white, while a difference of one
    // in a single channel does not match.
    const Case cases[] = {
        { clNoColor, clWhite, false },
        { 0x00FFFFFF, clWhite, true },
        { static_cast<TColor>(0x01FFFFFF), clWhite, true },
        { 0x00FFFFFF, RGB(255, 255, 254), false },
        { 0x00FFFFFF, RGB(254, 255, 255), false },
        { RGB(10, 20, 30), RGB(10, 20, 30), true },
    };
    for (const Case& c : cases) {
        TBitmap p = SolidBitmap(1, 1, RGB(40, 40, 40));
        TBitmap w = SolidBitmap(1, 1, c.pixel);
        MergeWatermark(&p, &w, c.key, 0, 0, 10);
        // At merge 10 a mixed pixel takes the watermark's colour outright, so the picture's grey
        // survives only where the key matched.
        EXPECT_EQ(p.GetPixel(0, 0) == RGB(40, 40, 40), c.keyedOut) << std::hex << c.key;
    }
}

// A negative row raises, whereas a negative column is refused silently. Rows 0 to 3 would be valid
// targets here, so the final comparison shows that none was written before the exception.
TEST(MergeWatermark, NegativeRowRaisesBeforeAnyChange)
{
    TBitmap p = PatternBitmap(20, 10);
    const TBitmap original = p;
    const TBitmap w = SolidBitmap(5, 5, clWhite);
    try {
        MergeWatermark(&p, &w, clNoColor, 3, -1, 5);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Scan line index out of range");
    }
    EXPECT_TRUE(SamePixels(p, original));
}

TEST(MergeWatermark, RefusalsLeaveThePictureAlone)
{
    const TBitmap original = PatternBitmap(20, 10);
    const TBitmap w = SolidBitmap(5, 5, clWhite);
    // One picture goes through all the refused calls, so a change made by any of them shows in the
    // single comparison.
    TBitmap p = original;
    MergeWatermark(&p, &w, clNoColor, -1, 2, 5); // left of the left edge
    MergeWatermark(&p, nullptr, clNoColor, 0, 0, 5);
    MergeWatermark(nullptr, &w, clNoColor, 0, 0, 5);
    TBitmap w32 = SolidBitmap(5, 5, clWhite, pf32bit);
    MergeWatermark(&p, &w32, clNoColor, 0, 0, 5);
    TBitmap empty;
    // Given the accepted pixel format so that the empty size is the only reason left to refuse it.
    empty.SetPixelFormat(pf24bit);
    MergeWatermark(&p, &empty, clNoColor, 0, 0, 5);
    EXPECT_TRUE(SamePixels(p, original));
    TBitmap p32 = PatternBitmap(20, 10, pf32bit);
    const TBitmap p32before = p32;
    MergeWatermark(&p32, &w, clNoColor, 0, 0, 5);
    EXPECT_TRUE(SamePixels(p32, p32before));
}

TEST(MakeBitmap24, IconBecomesA24BitBitmapOfItsSize)
{
    TIcon icon;
    icon.image = QImage(40, 30, QImage::Format_ARGB32);
    icon.image.fill(QColor(10, 20, 30));
    TPicture picture;
    picture.SetGraphic(&icon);
    MakeBitmap24(picture);
    ASSERT_TRUE(IsBitmap(picture.Graphic()));
    EXPECT_EQ(picture.Bitmap().PixelFormat(), pf24bit);
    EXPECT_EQ(picture.Width(), 40);
    EXPECT_EQ(picture.Height(), 30);
    EXPECT_EQ(picture.Bitmap().GetPixel(39, 29), RGB(10, 20, 30));
}

// The bitmap may equal the given width and height; being one pixel over in either one is enough to
// fail.
TEST(MainPictureFits, ExactSizeFitsOneMoreDoesNot)
{
    const TBitmap b = SolidBitmap(100, 80, clWhite);
    EXPECT_TRUE(MainPictureFits(100, 80, b));
    EXPECT_FALSE(MainPictureFits(99, 80, b));
    EXPECT_FALSE(MainPictureFits(100, 79, b));
}

// The blend works on runs of pixels, many at a time; compare it with the
// rule applied one pixel at a time over random sizes, places and key patterns.
TEST(MergeWatermark, MatchesThePixelByPixelRule)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + static_cast<int>(random() % 70);
        const int h = 1 + static_cast<int>(random() % 4);
        const int W = w + static_cast<int>(random() % 9);
        const int H = h + static_cast<int>(random() % 3);
        // Column and row stay within the room left over, so the watermark always lies wholly
        // inside and is never refused or raised on.
        const int column = static_cast<int>(random() % (W - w + 1));
        const int row = static_cast<int>(random() % (H - h + 1));
        // Gives 0 to 11, which includes an out-of-range value at each end.
        const int merge = static_cast<int>(random() % 12);
        const TColor key = round % 3 == 0 ? clNoColor : RGB(9, 8, 7);
        TBitmap picture = PatternBitmap(W, H);
        TBitmap watermark = PatternBitmap(w, h);
        // Plants stripes 1 to 20 pixels wide with random gaps, so keyed runs start and stop at
        // varied places. Odd rounds plant the key colour, even rounds one that differs by one in
        // blue. In round 3 keying is off, so the planted colour must be mixed like any other.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (random() % 4 != 0 && ((x / (1 + round % 20)) % 2 == 0))
                    watermark.SetPixel(x, y, round % 2 ? RGB(9, 8, 7) : RGB(9, 8, 6));
        TBitmap expected = picture;
        const int m = merge < 1 || merge > 10 ? 10 : merge;
        // Each picture pixel is visited at most once, so reading from the bitmap being written
        // still gives the original colour.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor c = watermark.GetPixel(x, y);
                if (key != clNoColor && c == key)
                    continue;
                const TColor p = expected.GetPixel(column + x, row + y);
                auto mix = [&](int a, int b) { return static_cast<uint8_t>(((10 - m) * a + m * b) / 10); };
                expected.SetPixel(column + x, row + y,
                    RGB(mix(GetRValue(p), GetRValue(c)), mix(GetGValue(p), GetGValue(c)),
                        mix(GetBValue(p), GetBValue(c))));
            }
        MergeWatermark(&picture, &watermark, key, column, row, merge);
        ASSERT_TRUE(SamePixels(picture, expected)) << "round " << round;
    }
}

// The key colour is found 32 or 16 pixels at a time: a colour that differs
// from the key in any one of its three bytes, at any place in a group (and
// in the pixels after the last whole group), is still mixed in.
TEST(MergeWatermark, NearMissesOfTheKeyInEachByteAreMixed)
{
    const TColor key = RGB(10, 20, 30);
    const TColor nearMisses[] = { RGB(11, 20, 30), RGB(10, 21, 30), RGB(10, 20, 31) };
    for (const TColor miss : nearMisses) {
        // 53 pixels: a group of 32 and one of 16 (or three of 16), then five more.
        for (int offset = 0; offset < 2; ++offset) {
            const int width = 53;
            TBitmap picture = SolidBitmap(width, 1, RGB(200, 200, 200));
            TBitmap watermark = SolidBitmap(width, 1, key);
            // Near misses alternate with key pixels, and the second offset swaps them, so every
            // one of the 53 positions is tried both ways.
            for (int x = offset; x < width; x += 2)
                watermark.SetPixel(x, 0, miss);
            MergeWatermark(&picture, &watermark, key, 0, 0, 10);
            for (int x = 0; x < width; ++x) {
                // Merge 10 takes the watermark's bytes; keyed pixels keep the picture's.
                const TColor expected = (x - offset) % 2 == 0 ? miss : RGB(200, 200, 200);
                ASSERT_EQ(picture.GetPixel(x, 0), expected) << std::hex << miss << std::dec << " x " << x;
            }
        }
    }
}
