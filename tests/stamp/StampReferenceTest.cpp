// The whole stamp against a reference worked out by hand from the rules
// (tests/support/HandStamp), over every position mode, the three
// transparency modes, merge values from 0 to 11 and the vertical cross.
#include "stamp/Stamp.h"
#include "support/HandStamp.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{

// Every pixel different, so that a shifted or mirrored stamp shows.
QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 5) & 255, (y * 3 + 40) & 255, (x + 2 * y) & 255));
    return image;
}

} // namespace

TEST(StampReference, FollowsTheWorkedValues)
{
    // On a 321 x 241 grey picture, bottom right with margin 3 and a 100 x 50
    // panel: the watermark's top-left pixel lands at (218, 188); red over 200
    // with merge 4 gives (6 * 200 + 4 * 255) / 10 = 222.
    QImage grey(321, 241, QImage::Format_RGB888);
    grey.fill(qRgb(200, 200, 200));
    const QImage mark = HandMadeWatermark();
    HandStampSettings s;
    s.Position = 4;
    s.Margin = 3;
    s.PanelWidth = 100;
    s.PanelHeight = 50;
    s.Key = mark.pixel(0, 0);
    s.Merge = 4;
    s.VerticalCross = true;
    const QImage stamped = HandStamp(grey, mark, s);
    EXPECT_EQ(stamped.pixel(218, 188) & 0xFFFFFF, qRgb(200, 200, 200) & 0xFFFFFF); // keyed out
    EXPECT_EQ(stamped.pixel(218 + 39, 188) & 0xFFFFFF, qRgb(222, 120, 120) & 0xFFFFFF);
    EXPECT_EQ(stamped.pixel(218 + 20, 189) & 0xFFFFFF, qRgb(222, 222, 221) & 0xFFFFFF); // one off white
    EXPECT_EQ(stamped.pixel(160, 0) & 0xFFFFFF, 0x808080u); // 160.5 to the even 160
    EXPECT_EQ(stamped.pixel(161, 1) & 0xFFFFFF, qRgb(200, 200, 200) & 0xFFFFFF);
    EXPECT_EQ(stamped.pixel(0, 120) & 0xFFFFFF, 0x808080u);
}

TEST(StampReference, TheStampCommandGivesTheReferencePicture)
{
    struct Case {
        const char* name;
        int position, margin, transparency;
        TColor selected;
        int merge, cross;
    };
    // 101 x 77 picture, 50 x 30 panel around the 40 x 24 watermark: the
    // centre is (25.5, 23.5), rounded to (26, 24).
    const Case cases[] = {
        { "current place, scrolled, auto key", 0, 99, 1, clWhite, 4, 0 },
        { "top left, nothing keyed, full merge, cross", 1, 10, 0, clWhite, 10, 2 },
        { "top right, red keyed", 2, 7, 2, clRed, 5, 0 },
        { "bottom left, merge 0 blends like 10", 3, 0, 1, clWhite, 0, 2 },
        { "bottom right, auto key, cross", 4, 3, 1, clWhite, 4, 2 },
        { "centre, rounded to even", 5, 0, 1, clWhite, 7, 0 },
        { "centre, one tenth", 5, 4, 0, clWhite, 1, 2 },
        { "top left, nine tenths, blue keyed", 1, 2, 2, clBlue, 9, 0 },
        { "top right, eleven tenths blend like 10", 2, 1, 1, clWhite, 11, 0 },
    };
    const QImage picture = Gradient(101, 77);
    const QImage mark = HandMadeWatermark();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture main;
        const TBitmap mainBitmap = ToBitmap(picture);
        main.SetGraphic(&mainBitmap);
        TPicture watermark;
        const TBitmap markBitmap = ToBitmap(mark);
        watermark.SetGraphic(&markBitmap);
        const TStampPanel panel { &watermark, false, 8, 9, 50, 30 };
        const TStampView view { 400, 300, 5, 3 };
        const TStampOptions options { c.position, c.margin, c.transparency, c.selected, c.merge, c.cross };
        ASSERT_EQ(StampPicture(main, panel, options, view), TStampOutcome::Completed);

        HandStampSettings s;
        s.Position = c.position;
        s.Margin = c.margin;
        s.PanelWidth = 50;
        s.PanelHeight = 30;
        s.CurrentLeft = 8 + 5;
        s.CurrentTop = 9 + 3;
        if (c.transparency == 1)
            s.Key = mark.pixel(0, 0);
        else if (c.transparency == 2)
            s.Key = qRgb(GetRValue(c.selected), GetGValue(c.selected), GetBValue(c.selected));
        s.Merge = c.merge;
        s.VerticalCross = c.cross == 2;
        EXPECT_TRUE(SameRgb(ToQImage(main.Bitmap()), HandStamp(picture, mark, s)));
    }
}
