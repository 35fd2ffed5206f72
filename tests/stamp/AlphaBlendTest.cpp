// The blend of a watermark with an alpha plane, and of one that lies partly
// outside the picture: each pixel against the rule written out by hand,
// weight = merge/10 x alpha/255 rounded down.
#include "stamp/Merge.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

TEST(BlendWatermark, EachPixelWeighsMergeTimesAlpha)
{
    struct Case {
        int merge;
        uint8_t alpha;
        uint8_t picture, watermark, want;
    };
    // want = ((2550 - merge*alpha) * picture + merge*alpha * watermark) div 2550.
    const Case cases[] = {
        { 6, 0, 100, 200, 100 }, // transparent: untouched
        { 10, 0, 7, 250, 7 },
        { 6, 255, 100, 200, 160 }, // opaque: the plain mix (4*100 + 6*200) div 10
        { 3, 255, 255, 0, 178 },
        { 10, 255, 17, 99, 99 },
        { 6, 128, 100, 200, 130 }, // (1782*100 + 768*200) div 2550 = 130.1
        { 6, 128, 150, 50, 119 }, // (1782*150 + 768*50) div 2550 = 119.9
        { 6, 128, 200, 0, 139 }, // 356400 div 2550 = 139.8
        { 1, 1, 255, 0, 254 }, // weight 1/2550 of 255 takes 0.1 off
        { 10, 51, 0, 255, 51 },
    };
    for (const Case& c : cases) {
        TBitmap picture = SolidBitmap(2, 1, RGB(c.picture, c.picture, c.picture));
        const TBitmap mark = SolidBitmap(2, 1, RGB(c.watermark, c.watermark, c.watermark));
        const std::vector<uint8_t> alpha { c.alpha, 255 };
        BlendWatermark(picture, mark, alpha.data(), clNoColor, 0, 0, c.merge);
        const TColor got = picture.GetPixel(0, 0);
        EXPECT_EQ(GetRValue(got), c.want) << "merge " << c.merge << " alpha " << int { c.alpha };
        EXPECT_EQ(GetGValue(got), c.want);
        EXPECT_EQ(GetBValue(got), c.want);
    }
}

TEST(BlendWatermark, OpaqueGivesThePlainMixAndTheKeyStillApplies)
{
    // Opaque alpha, no alpha and the plain merge give the same bytes, key included.
    TBitmap mark = PatternBitmap(37, 9);
    mark.SetPixel(3, 4, clWhite);
    mark.SetPixel(20, 1, clWhite);
    const std::vector<uint8_t> opaque(37 * 9, 255);
    TBitmap plain = PatternBitmap(50, 20);
    TBitmap none = plain, withAlpha = plain;
    MergeWatermark(&plain, &mark, clWhite, 5, 6, 7);
    BlendWatermark(none, mark, nullptr, clWhite, 5, 6, 7);
    BlendWatermark(withAlpha, mark, opaque.data(), clWhite, 5, 6, 7);
    EXPECT_TRUE(SamePixels(plain, none));
    EXPECT_TRUE(SamePixels(plain, withAlpha));
    // The keyed pixel kept the picture's colour.
    EXPECT_EQ(withAlpha.GetPixel(5 + 3, 6 + 4), PatternBitmap(50, 20).GetPixel(8, 10));
    // Hand check of one mixed pixel: (3 * p + 7 * w) div 10 per channel.
    const TColor p = PatternBitmap(50, 20).GetPixel(5, 6), w = mark.GetPixel(0, 0);
    EXPECT_EQ(GetRValue(withAlpha.GetPixel(5, 6)), (3 * GetRValue(p) + 7 * GetRValue(w)) / 10);
}

TEST(BlendWatermark, OnlyThePartInsideThePictureIsMixed)
{
    struct Case {
        int x, y;
    };
    // Off each edge, off a corner, wholly outside.
    for (const Case c : { Case { -3, 1 }, Case { 6, 2 }, Case { 2, -2 }, Case { 1, 4 }, Case { -2, -2 },
             Case { 8, 0 }, Case { -4, 0 } }) {
        TBitmap picture = SolidBitmap(8, 5, RGB(0, 0, 0));
        const TBitmap mark = SolidBitmap(4, 3, RGB(250, 250, 250));
        BlendWatermark(picture, mark, nullptr, clNoColor, c.x, c.y, 10);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool covered = x >= c.x && x < c.x + 4 && y >= c.y && y < c.y + 3;
                EXPECT_EQ(picture.GetPixel(x, y), covered ? RGB(250, 250, 250) : RGB(0, 0, 0))
                    << "mark at " << c.x << ", " << c.y << "; pixel " << x << ", " << y;
            }
    }
}

// 16-bit samples, red first with a fourth (alpha) sample: the same rule with
// the watermark's bytes x 257, worked out by hand.
TEST(BlendWatermark, SixteenBitSamplesTakeTheMarkTimes257)
{
    struct Case {
        const char* what;
        TColor mark;
        int alpha; // -1: no alpha plane
        TColor key;
        int merge;
        uint16_t want[3];
    };
    const uint16_t picture[4] = { 10000, 30000, 50000, 32767 };
    const Case cases[] = {
        // (3 x 10000 + 7 x 255 x 257) div 10 = 48874; 3 x 30000 div 10; 3 x 50000 div 10.
        { "plain", RGB(255, 0, 0), -1, clNoColor, 7, { 48874, 9000, 15000 } },
        // Each mark channel lands on its own sample: 128 x 257 = 32896 in green.
        { "channel order", RGB(255, 128, 0), -1, clNoColor, 10, { 65535, 32896, 0 } },
        { "merge above 10 is 10", RGB(1, 2, 3), -1, clNoColor, 11, { 257, 514, 771 } },
        // weight 6 x 128 = 768: (1782 x 10000 + 768 x 65535) div 2550 = 26725,
        // 1782 x 30000 div 2550 = 20964, 1782 x 50000 div 2550 = 34941.
        { "alpha 128", RGB(255, 0, 0), 128, clNoColor, 6, { 26725, 20964, 34941 } },
        { "alpha 255 is the plain mix", RGB(255, 0, 0), 255, clNoColor, 7, { 48874, 9000, 15000 } },
        { "alpha 0", RGB(255, 0, 0), 0, clNoColor, 10, { 10000, 30000, 50000 } },
        { "keyed", RGB(255, 0, 0), -1, RGB(255, 0, 0), 10, { 10000, 30000, 50000 } },
        { "other key", RGB(255, 0, 0), 255, RGB(255, 0, 1), 10, { 65535, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two pixels, the mark on the second: the first must not change.
        uint16_t samples[8];
        for (int i = 0; i < 8; ++i)
            samples[i] = picture[i % 4];
        const TDeepPixels view { samples, 2, 1, 4, 8, 0 };
        const TBitmap mark = SolidBitmap(1, 1, c.mark);
        const uint8_t alpha = static_cast<uint8_t>(c.alpha);
        BlendWatermark(view, mark, c.alpha < 0 ? nullptr : &alpha, c.key, 1, 0, c.merge);
        EXPECT_EQ(std::vector<uint16_t>(samples + 4, samples + 8),
            (std::vector<uint16_t> { c.want[0], c.want[1], c.want[2], 32767 }));
        EXPECT_EQ(std::vector<uint16_t>(samples, samples + 4), std::vector<uint16_t>(picture, picture + 4));
    }
}
