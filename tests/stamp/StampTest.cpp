/*
 * Checks where a stamp lands, when stamping is refused and which pixels it changes, on bitmaps
 * small enough to work out by hand. StampPlacement is tested alone, with plain numbers and no
 * pictures. The StampPicture tests build a Scene, adjust its settings, call Stamp() and read
 * pixels back from the same main bitmap, since the stamp is written in place. A test that compares
 * before and after must therefore copy the bitmap first.
 */
#include "stamp/Stamp.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Canvas.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{

// Holds what one StampPicture call needs, preset so that the watermark replaces what lies under
// it: no key colour, and merge 10 for ten tenths of the watermark. The panel has the watermark's
// own size and points at this Scene's watermark member, so a copied Scene would still refer to the
// original's.
struct Scene {
    TPicture main;
    TPicture watermark;
    TStampPanel panel;
    TStampOptions options;
    TStampView view { 1000, 1000, 0, 0 };

    Scene(int W, int H, int w, int h, TColor mainColour = clBlack, TColor wmColour = clWhite)
    {
        main.SetGraphic(&static_cast<const TGraphic&>(SolidBitmap(W, H, mainColour)));
        TBitmap wm = SolidBitmap(w, h, wmColour);
        watermark.SetGraphic(&wm);
        panel = TStampPanel { &watermark, false, 0, 0, w, h };
        options.Transparency = 0;
        options.Merge = 10;
    }
    TStampOutcome Stamp() { return StampPicture(main, panel, options, view); }
    TBitmap& Main() { return main.Bitmap(); }
};

} // namespace

TEST(StampPlacement, PerMode)
{
    // With margin 10 the top right is 500 - (120 + 10) = 370 and the bottom left 300 - (65 + 10) =
    // 225. Mode 0 is given margin 10 too, and its expected place shows that the margin has no part
    // in it.
    TStampPanel panel { nullptr, false, 20, 7, 120, 65 };
    TStampView view { 1000, 1000, 30, 4 };
    struct Case {
        int mode, margin, W, H;
        TPoint want;
    };
    const Case cases[] = {
        { 0, 10, 500, 300, { 50, 11 } }, // panel place plus scroll position
        { 1, 10, 500, 300, { 10, 10 } }, { 2, 10, 500, 300, { 370, 10 } }, { 3, 10, 500, 300, { 10, 225 } },
        { 4, 0, 500, 300, { 380, 235 } },
        { 5, 0, 500, 300, { 190, 118 } }, // 250 - 60 = 190; 150 - 32.5 = 117.5 -> 118
    };
    for (const Case& c : cases) {
        TStampOptions options;
        options.Position = c.mode;
        options.Margin = c.margin;
        EXPECT_EQ(StampPlacement(options, c.W, c.H, panel, view), std::optional<TPoint>(c.want)) << c.mode;
    }
    // The modes run from 0 to 5; the values just outside give an empty optional, not some default
    // corner.
    TStampOptions none;
    none.Position = -1;
    EXPECT_FALSE(StampPlacement(none, 500, 300, panel, view));
    none.Position = 6;
    EXPECT_FALSE(StampPlacement(none, 500, 300, panel, view));
}

TEST(StampPlacement, CentreRoundsHalvesToEven)
{
    struct Case {
        int W, w, column;
    };
    // 101 and 50 give 25.5, which goes up to 26; 100 and 51 give 24.5, down to 24; 100 and 53 give
    // 23.5, up to 24. Rounding halves up would fail the second case, truncating the other two.
    for (const Case& c : { Case { 101, 50, 26 }, Case { 100, 51, 24 }, Case { 100, 53, 24 } }) {
        TStampOptions options;
        options.Position = 5;
        TStampPanel panel { nullptr, false, 0, 0, c.w, 10 };
        EXPECT_EQ(StampPlacement(options, c.W, 10, panel, {})->X, c.column) << c.W << " " << c.w;
    }
}

TEST(StampPicture, RefusalsChangeNothing)
{
    {
        Scene s(50, 40, 10, 10);
        s.watermark.SetGraphic(nullptr);
        EXPECT_EQ(s.Stamp(), TStampOutcome::NoWatermark);
    }
    {
        Scene s(50, 40, 10, 10);
        s.main.SetGraphic(nullptr);
        EXPECT_EQ(s.Stamp(), TStampOutcome::NoMainPicture);
    }
    // Indexed by variant, so the order must match the conditions below. Each variant starts from a
    // fresh Scene and spoils one setting; a client width of 49 is one less than the 50-pixel
    // picture.
    const TStampOutcome why[] = { TStampOutcome::Framed, TStampOutcome::PictureScaled,
        TStampOutcome::NoPlacement, TStampOutcome::NoPlacement };
    for (int variant = 0; variant < 4; ++variant) {
        Scene s(50, 40, 10, 10);
        const TBitmap before = s.Main();
        if (variant == 0)
            s.panel.Frame = true;
        if (variant == 1)
            s.view.ClientWidth = 49;
        if (variant == 2)
            s.options.Position = -1;
        if (variant == 3)
            s.options.Transparency = 3;
        EXPECT_EQ(s.Stamp(), why[variant]) << variant;
        EXPECT_TRUE(SamePixels(s.Main(), before)) << variant;
    }
}

TEST(StampPicture, TopLeftMarginPlacesTheFirstPixel)
{
    Scene s(50, 40, 5, 5);
    s.options.Position = 1;
    s.options.Margin = 10;
    EXPECT_EQ(s.Stamp(), TStampOutcome::Completed);
    EXPECT_EQ(s.Main().GetPixel(10, 10), clWhite);
    EXPECT_EQ(s.Main().GetPixel(9, 10), clBlack);
    EXPECT_EQ(s.Main().GetPixel(14, 14), clWhite);
    EXPECT_EQ(s.Main().GetPixel(15, 14), clBlack);
}

TEST(StampPicture, AutoAndSelectedTransparency)
{
    // The watermark's pixel (0, 0) is white; its other white pixels are keyed out too.
    Scene s(4, 1, 4, 1, RGB(50, 50, 50));
    TBitmap& wm = s.watermark.Bitmap();
    wm.SetPixel(2, 0, clRed);
    s.options.Transparency = 1;
    s.Stamp();
    EXPECT_EQ(s.Main().GetPixel(0, 0), RGB(50, 50, 50));
    EXPECT_EQ(s.Main().GetPixel(3, 0), RGB(50, 50, 50));
    EXPECT_EQ(s.Main().GetPixel(2, 0), clRed);

    Scene t(2, 1, 2, 1, RGB(50, 50, 50));
    t.options.Transparency = 2;
    t.options.SelectedColor = clNoColor;
    t.Stamp();
    EXPECT_EQ(t.Main().GetPixel(0, 0), clWhite);
}

// The automatic key colour is the watermark's top-left pixel, not another
// corner's: every corner has its own colour, and the top-left one also
// stands in the middle.
TEST(StampPicture, AutomaticKeyColourIsTheTopLeftPixel)
{
    Scene s(3, 3, 3, 3, RGB(50, 50, 50));
    TBitmap& wm = s.watermark.Bitmap();
    wm.SetPixel(0, 0, clRed);
    wm.SetPixel(1, 1, clRed);
    wm.SetPixel(2, 0, clLime);
    wm.SetPixel(0, 2, clBlue);
    wm.SetPixel(2, 2, clYellow);
    s.options.Transparency = 1;
    ASSERT_EQ(s.Stamp(), TStampOutcome::Completed);
    EXPECT_EQ(s.Main().GetPixel(0, 0), RGB(50, 50, 50));
    EXPECT_EQ(s.Main().GetPixel(1, 1), RGB(50, 50, 50));
    EXPECT_EQ(s.Main().GetPixel(2, 0), clLime);
    EXPECT_EQ(s.Main().GetPixel(0, 2), clBlue);
    EXPECT_EQ(s.Main().GetPixel(2, 2), clYellow);
    EXPECT_EQ(s.Main().GetPixel(1, 0), clWhite);
}

TEST(StampPicture, CrossLinesOnOddSizes)
{
    // The upright line is at 3.5 rounded to the even 4, the level one at 7 div 2 = 3. The
    // watermark pixel is made black so that it vanishes in the black picture.
    Scene s(7, 7, 1, 1);
    s.options.Cross = 2;
    s.options.Position = 1;
    s.options.Margin = 0;
    s.watermark.Bitmap().SetPixel(0, 0, clBlack);
    s.Stamp();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.Main().GetPixel(4, i), clGray);
        EXPECT_EQ(s.Main().GetPixel(i, 3), clGray);
    }
    EXPECT_EQ(s.Main().GetPixel(3, 0), clBlack);

    Scene d(5, 5, 1, 1);
    d.options.Cross = 3;
    d.watermark.Bitmap().SetPixel(0, 0, clBlack);
    d.Stamp();
    EXPECT_EQ(d.Main().GetPixel(2, 0), clGray); // X = Round(2.5) = 2
    EXPECT_EQ(d.Main().GetPixel(0, 2), clGray); // Y = 5 div 2
    EXPECT_EQ(d.Main().GetPixel(4, 4), clGray); // the diagonal
    EXPECT_EQ(d.Main().GetPixel(4, 1), clGray); // the other diagonal starts at (5, 0), outside
    EXPECT_EQ(d.Main().GetPixel(1, 4), clGray);
    EXPECT_EQ(d.Main().GetPixel(1, 0), clBlack);
}

TEST(StampPicture, WatermarkPastTheEdgeIsNotMergedButCrossesAreDrawn)
{
    // The watermark would reach column 24 where the last is 19, so it is left out, yet the outcome
    // is Completed. (11, 10) would be white had it been merged, and grey had Cross 1 drawn a level
    // line at row 10.
    Scene s(20, 20, 15, 5);
    s.options.Position = 1;
    s.options.Margin = 10;
    s.options.Cross = 1;
    EXPECT_EQ(s.Stamp(), TStampOutcome::Completed);
    EXPECT_EQ(s.Main().GetPixel(12, 12), clGray);
    EXPECT_EQ(s.Main().GetPixel(11, 10), clBlack);
}

TEST(StampPicture, WatermarkAboveTheTopRaisesAndDrawsNothing)
{
    // The panel's height places the watermark: 100 - (10 + 95) = -5, a row above the picture. The
    // exception comes before any cross is drawn, though Cross is 3, so the picture still equals
    // the copy.
    Scene s(200, 100, 50, 50);
    s.panel.Width = 60;
    s.panel.Height = 95;
    s.options.Position = 3;
    s.options.Margin = 10;
    s.options.Cross = 3;
    const TBitmap before = s.Main();
    try {
        s.Stamp();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Scan line index out of range");
    }
    EXPECT_TRUE(SamePixels(s.Main(), before));
}

TEST(StampPicture, TwoStampsInARowMixIntoTheLastResult)
{
    // Half of 200 over black gives 100; the second stamp starts from that and gives (5 * 100 + 5 *
    // 200) / 10 = 150.
    Scene s(1, 1, 1, 1, clBlack, RGB(200, 200, 200));
    s.options.Merge = 5;
    s.Stamp();
    EXPECT_EQ(s.Main().GetPixel(0, 0), RGB(100, 100, 100));
    s.Stamp();
    EXPECT_EQ(s.Main().GetPixel(0, 0), RGB(150, 150, 150));
}

TEST(StampPicture, ConvertsBothPicturesTo24Bits)
{
    // The conversion happens in the pictures themselves, so the caller's watermark changes format
    // as well.
    Scene s(10, 10, 2, 2);
    s.main.SetGraphic(&static_cast<const TGraphic&>(SolidBitmap(10, 10, clBlack, pf8bit)));
    s.watermark.SetGraphic(&static_cast<const TGraphic&>(SolidBitmap(2, 2, clWhite, pf32bit)));
    EXPECT_EQ(s.Stamp(), TStampOutcome::Completed);
    EXPECT_EQ(s.Main().PixelFormat(), pf24bit);
    EXPECT_EQ(s.watermark.Bitmap().PixelFormat(), pf24bit);
    EXPECT_EQ(s.Main().GetPixel(1, 1), clWhite);
}
