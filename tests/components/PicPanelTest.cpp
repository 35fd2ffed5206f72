// The picture panel: the six drawing styles checked on the painted buffer,
// the frame, the setter rules, AutoSize, the picture operations and the
// published-property table.
#include "components/PicPanel.h"
#include "components/sizer.h"
#include "platform/controls/Forms.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/graphics/OtherGraphics.h"
#include "support/TestImages.h"

#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing_support::PatternBitmap;
using testing_support::SamePixels;
using testing_support::SolidBitmap;

namespace
{

// GetPixel gives real colour values while clBtnFace is a system colour number, so it is resolved
// once here for the comparisons.
const TColor kFace = ColorToRGB(clBtnFace);

// A panel with the given client size (the panel has no border of its own)
// holding a pattern picture.
std::unique_ptr<TPicPanel> PanelWith(int cw, int ch, int pw, int ph, TPictureStyle style)
{
    // The panel has no owner or parent, so the tests using it need no window on screen; they look
    // at PictureRect, the picture or the painted buffer.
    auto panel = std::make_unique<TPicPanel>(nullptr);
    panel->SetBounds(0, 0, cw, ch);
    TBitmap pattern = PatternBitmap(pw, ph);
    panel->Picture().SetGraphic(&pattern);
    panel->SetPicture_Style(style);
    return panel;
}

// Paints the panel and returns its buffer by reference, not as a copy. Read it while the panel
// lives, and call this again after changing a property, as the old pixels do not follow the
// change.
TBitmap& Painted(TPicPanel& panel)
{
    return panel.PaintToBuffer();
}

// A small widget beside the one under test whose paints are counted. Qt paints
// every pending update of a window in one pass, so once an update asked of
// the marker has been painted, every update asked before it has been too.
class PaintMarker : public QObject
{
public:
    // The widget is a child of the window, which deletes it, so this class needs no destructor.
    // Create the marker once the window is up and its size is final, because the position is
    // worked out only here.
    explicit PaintMarker(QWidget* window)
        : widget_(new QWidget(window))
    {
        // In a window of 300 x 200 the marker covers 288,188 to 296,196, clear of a panel near the
        // top left.
        widget_->setGeometry(window->width() - 12, window->height() - 12, 8, 8);
        widget_->installEventFilter(this);
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden widget gets no paint events.
        widget_->show();
    }

    // True once every update asked for so far has been painted.
    bool PassUpdates()
    {
        // update() only queues a paint, so the count cannot grow before the wait starts running
        // events. If no paint comes, qWaitFor times out and the result is false, which callers
        // must check before trusting their own counts.
        const int before = paints_;
        widget_->update();
        return QTest::qWaitFor([&] { return paints_ > before; });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints_;
        // False passes the event on, so the filter counts the paint without taking it from the
        // widget.
        return false;
    }

private:
    QWidget* widget_;
    int paints_ = 0;
};

} // namespace

// The values a panel has before anything is loaded. They matter to streams as well:
// Picture_Transparent is left out of a file when it equals its default, so a new panel must
// already hold that value.
TEST(PicPanel, Defaults)
{
    TPicPanel panel(nullptr);
    EXPECT_FALSE(panel.Picture().HasGraphic());
    EXPECT_EQ(panel.Picture_Style(), ppNormal);
    EXPECT_FALSE(panel.Picture_Transparent());
    EXPECT_FALSE(panel.AutoSize());
    EXPECT_FALSE(panel.Frame());
    EXPECT_EQ(panel.Frame_Color(), clBlack);
    EXPECT_EQ(panel.OffsetX(), 0);
    EXPECT_EQ(panel.OffsetY(), 0);
    EXPECT_TRUE(panel.DoubleBuffered());
    EXPECT_EQ(panel.Caption(), "");
}

TEST(PicPanel, PictureRectWorkedCases)
{
    struct Case {
        TPictureStyle style;
        int pw, ph, cw, ch;
        TRect expected;
    };
    // Scaled sizes are truncated, not rounded: 254 x 58 in 100 x 100 gives a height of 58 * 100 /
    // 254 = 22.8, so 22. Centring halves the spare room and also truncates: (265 - 254) / 2 = 5
    // and (65 - 58) / 2 = 3. The right and bottom edges are exclusive, hence 5 + 254 = 259.
    const Case cases[] = {
        { ppProportional, 254, 58, 100, 100, Rect(0, 0, 100, 22) },
        { ppProportional, 58, 254, 100, 100, Rect(0, 0, 22, 100) },
        { ppProportional, 200, 100, 150, 50, Rect(0, 0, 100, 50) }, // 150 x 75 first, then the height
        { ppProportional, 100, 100, 50, 80, Rect(0, 0, 50, 50) },
        { ppProportional, 254, 58, 265, 65, Rect(0, 0, 254, 58) }, // fits: not enlarged
        // 120 x (1/3 rounded down to a double) truncates to 39, not 40.
        { ppProportional, 100, 300, 80, 120, Rect(0, 0, 39, 120) },
        { ppCentre, 254, 58, 265, 65, Rect(5, 3, 259, 61) },
        { ppCentre, 300, 100, 265, 65, Rect(-17, -17, 283, 83) }, // -35 div 2 = -17
        { ppNormal, 300, 100, 265, 65, Rect(0, 0, 300, 100) },
    };
    for (const Case& c : cases) {
        auto panel = PanelWith(c.cw, c.ch, c.pw, c.ph, c.style);
        EXPECT_EQ(panel->PictureRect(), c.expected)
            << c.pw << "x" << c.ph << " in " << c.cw << "x" << c.ch << " style " << int(c.style);
    }
    auto offset = PanelWith(100, 50, 30, 20, ppOffset);
    offset->SetOffsetX(-3);
    offset->SetOffsetY(4);
    // The offsets move the rectangle without changing its size: -3 + 30 = 27 and 4 + 20 = 24.
    EXPECT_EQ(offset->PictureRect(), Rect(-3, 4, 27, 24));
    // No graphic: 0 x 0, in ppProportional the whole client.
    TPicPanel empty(nullptr);
    empty.SetBounds(0, 0, 40, 30);
    EXPECT_EQ(empty.PictureRect(), Rect(0, 0, 0, 0));
    empty.SetPicture_Style(ppCentre);
    // A 0 x 0 picture is centred like any other: half of 40 and half of 30, with both corners in
    // the same point.
    EXPECT_EQ(empty.PictureRect(), Rect(20, 15, 20, 15));
}

TEST(PicPanel, TilesIncludeTheExtraRowAndColumn)
{
    const TBitmap pic = PatternBitmap(100, 50);
    // 250 x 75: the third column and the second row are cut by the edge.
    auto panel = PanelWith(250, 75, 100, 50, ppTile);
    // Picture and panel repeat with the tile size, so the expected pixel is found by remainder: x
    // = 249 lies in the third column at 249 - 200 = 49. ASSERT ends the test at the first wrong
    // pixel instead of reporting thousands.
    const TBitmap& out = Painted(*panel);
    for (int y = 0; y < 75; y += 7)
        for (int x = 0; x < 250; x += 3)
            ASSERT_EQ(out.GetPixel(x, y), pic.GetPixel(x % 100, y % 50)) << x << "," << y;
    // 250 x 100: the height is a multiple of the tile; the third row starts at the edge.
    auto exact = PanelWith(250, 100, 100, 50, ppTile);
    const TBitmap& out2 = Painted(*exact);
    // (249, 99) is in the third column and second row, at 249 - 200 = 49 and 99 - 50 = 49 within
    // the tile.
    EXPECT_EQ(out2.GetPixel(249, 99), pic.GetPixel(49, 49));
    EXPECT_EQ(out2.GetPixel(200, 50), pic.GetPixel(0, 0));
}

TEST(PicPanel, StretchNormalCentreProportionalOffset)
{
    {
        // The panel is exactly 2 times as wide and 3 times as high as the picture, so each source
        // pixel becomes a block of 2 x 3 and integer division finds it: (19, 29) shows (9, 9).
        const TBitmap pic = PatternBitmap(10, 10);
        auto panel = PanelWith(20, 30, 10, 10, ppStretch);
        const TBitmap& out = Painted(*panel);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(out.GetPixel(x, y), pic.GetPixel(x / 2, y / 3)) << x << "," << y;
    }
    {
        const TBitmap pic = PatternBitmap(30, 20);
        auto panel = PanelWith(100, 50, 30, 20, ppNormal);
        const TBitmap& out = Painted(*panel);
        EXPECT_EQ(out.GetPixel(0, 0), pic.GetPixel(0, 0));
        EXPECT_EQ(out.GetPixel(29, 19), pic.GetPixel(29, 19));
        // One pixel past the right edge and, on the next line, one past the bottom edge: the
        // background starts at once.
        EXPECT_EQ(out.GetPixel(30, 10), kFace);
        EXPECT_EQ(out.GetPixel(10, 20), kFace);
    }
    {
        const TBitmap pic = PatternBitmap(254, 58);
        auto panel = PanelWith(265, 65, 254, 58, ppCentre);
        const TBitmap& out = Painted(*panel);
        // The picture starts at (5, 3), so its last pixel (253, 57) lands on (258, 60). The
        // columns on either side, 4 and 259, are background.
        EXPECT_EQ(out.GetPixel(5, 3), pic.GetPixel(0, 0));
        EXPECT_EQ(out.GetPixel(258, 60), pic.GetPixel(253, 57));
        EXPECT_EQ(out.GetPixel(4, 30), kFace);
        EXPECT_EQ(out.GetPixel(259, 30), kFace);
    }
    {
        // Larger than the client: centred with negative offsets, natural size.
        const TBitmap pic = PatternBitmap(300, 100);
        auto panel = PanelWith(265, 65, 300, 100, ppCentre);
        const TBitmap& out = Painted(*panel);
        // The rectangle starts at (-17, -17), so the client's first pixel shows (17, 17) and its
        // last shows 264 + 17 = 281, 64 + 17 = 81.
        EXPECT_EQ(out.GetPixel(0, 0), pic.GetPixel(17, 17));
        EXPECT_EQ(out.GetPixel(264, 64), pic.GetPixel(281, 81));
    }
    {
        // Scaled to (0, 0, 100, 50) from 200 x 100: every second pixel.
        const TBitmap pic = PatternBitmap(200, 100);
        auto panel = PanelWith(150, 50, 200, 100, ppProportional);
        const TBitmap& out = Painted(*panel);
        // Halving takes the second pixel of each pair, so (9, 5) shows (19, 11). A filter that
        // averages the pair, or a change of rounding, would fail here.
        for (int y = 0; y < 50; y += 5)
            for (int x = 0; x < 100; x += 9)
                ASSERT_EQ(out.GetPixel(x, y), pic.GetPixel(2 * x + 1, 2 * y + 1)) << x << "," << y;
        EXPECT_EQ(out.GetPixel(100, 25), kFace);
    }
    {
        const TBitmap pic = PatternBitmap(254, 58);
        auto panel = PanelWith(265, 65, 254, 58, ppProportional);
        const TBitmap& out = Painted(*panel);
        // The picture fits in 265 x 65 and is not enlarged, so pixels keep their coordinates and
        // column 254 is already background.
        EXPECT_EQ(out.GetPixel(253, 57), pic.GetPixel(253, 57));
        EXPECT_EQ(out.GetPixel(254, 30), kFace);
    }
    {
        const TBitmap pic = PatternBitmap(30, 20);
        auto panel = PanelWith(100, 50, 30, 20, ppOffset);
        panel->SetOffsetX(-3);
        panel->SetOffsetY(4);
        const TBitmap& out = Painted(*panel);
        // Three columns are cut off at the left, so client column 0 shows picture column 3, and
        // row 4 shows row 0. The last pixel (29, 19) lands on (26, 23).
        EXPECT_EQ(out.GetPixel(0, 4), pic.GetPixel(3, 0));
        EXPECT_EQ(out.GetPixel(26, 23), pic.GetPixel(29, 19));
        EXPECT_EQ(out.GetPixel(5, 3), kFace);
        EXPECT_EQ(out.GetPixel(27, 10), kFace);
    }
}

TEST(PicPanel, FrameIsDrawnOverThePictureAndWithoutOne)
{
    const TBitmap pic = PatternBitmap(100, 50);
    auto panel = PanelWith(100, 50, 100, 50, ppNormal);
    panel->SetFrame_Color(clRed);
    panel->SetFrame(true);
    const TBitmap& out = Painted(*panel);
    for (TPoint p : { TPoint { 0, 0 }, TPoint { 99, 49 }, TPoint { 50, 0 }, TPoint { 0, 25 },
             TPoint { 99, 10 }, TPoint { 30, 49 } })
        EXPECT_EQ(out.GetPixel(p.X, p.Y), clRed) << p.X << "," << p.Y;
    // The frame is one pixel wide: the pixels diagonally inside two corners still belong to the
    // picture.
    EXPECT_EQ(out.GetPixel(1, 1), pic.GetPixel(1, 1));
    EXPECT_EQ(out.GetPixel(98, 48), pic.GetPixel(98, 48));

    TPicPanel empty(nullptr);
    empty.SetBounds(0, 0, 40, 30);
    empty.SetFrame_Color(clGreen);
    empty.SetFrame(true);
    int paints = 0;
    empty.OnPaint = [&](TObject*) { ++paints; };
    // With no graphic the frame is still drawn on the plain background, and the event handler is
    // not called.
    const TBitmap& out2 = empty.PaintToBuffer();
    EXPECT_EQ(out2.GetPixel(0, 0), clGreen);
    EXPECT_EQ(out2.GetPixel(39, 29), clGreen);
    EXPECT_EQ(out2.GetPixel(20, 15), kFace);
    EXPECT_EQ(paints, 0); // OnPaint only comes with a bitmap to draw
}

TEST(PicPanel, TransparentLeavesOutTheBottomLeftColour)
{
    TBitmap pic = PatternBitmap(6, 6);
    const TColor key = pic.GetPixel(0, 5);
    // The colour of the bottom-left pixel is repeated inside the picture, so that leaving it out
    // can be checked away from the corner that defines it.
    pic.SetPixel(2, 2, key);
    auto panel = std::make_unique<TPicPanel>(nullptr);
    panel->SetBounds(0, 0, 20, 20);
    panel->Picture().SetGraphic(&pic);
    // While the property is off, that colour is drawn like any other.
    EXPECT_EQ(Painted(*panel).GetPixel(2, 2), key);
    panel->SetPicture_Transparent(true);
    // The setter only stores the value, so the panel has to be painted again before its effect can
    // be seen.
    const TBitmap& out = Painted(*panel);
    EXPECT_EQ(out.GetPixel(2, 2), kFace);
    EXPECT_EQ(out.GetPixel(3, 3), pic.GetPixel(3, 3));
}

TEST(PicPanel, NonBitmapGraphicsAreConvertedBySetter)
{
    TBitmap pixels = PatternBitmap(6, 4);
    TJPEGImage jpeg;
    jpeg.bitmap = pixels;
    TPicture given;
    given.SetGraphic(&jpeg);

    TPicPanel panel(nullptr);
    panel.SetBounds(0, 0, 10, 10);
    // SetPicture changes its argument as well: the caller's JPEG graphic becomes a 24-bit bitmap
    // before the panel takes it over. Code that still needs the original graphic must keep its
    // own.
    panel.SetPicture(&given);
    // This has to be an ASSERT, since the casts below are valid only for a TBitmap.
    ASSERT_STREQ(given.Graphic()->ClassName(), "TBitmap"); // converted in place
    EXPECT_EQ(static_cast<TBitmap*>(given.Graphic())->PixelFormat(), pf24bit);
    EXPECT_TRUE(SamePixels(*static_cast<TBitmap*>(given.Graphic()), pixels));
    ASSERT_STREQ(panel.Picture().Graphic()->ClassName(), "TBitmap");
    EXPECT_TRUE(SamePixels(panel.Picture().Bitmap(), pixels));
    EXPECT_EQ(panel.PaintToBuffer().GetPixel(5, 3), pixels.GetPixel(5, 3));

    TIcon icon;
    icon.image = QImage(5, 3, QImage::Format_ARGB32);
    // A QImage made from a size alone has undefined pixels, so it is filled before use; the colour
    // is opaque, so no background shows through.
    icon.image.fill(QColor(10, 20, 30));
    TPicture iconPicture;
    iconPicture.SetGraphic(&icon);
    panel.SetPicture(&iconPicture);
    ASSERT_STREQ(iconPicture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(panel.Picture().Width(), 5);
    EXPECT_EQ(panel.Picture().Bitmap().GetPixel(4, 2), RGB(10, 20, 30));

    // A bitmap is taken as it is, as a copy.
    TBitmap bmp8 = PatternBitmap(3, 3, pf8bit);
    TPicture bitmapPicture;
    bitmapPicture.SetGraphic(&bmp8);
    panel.SetPicture(&bitmapPicture);
    // Different addresses show that the panel holds its own bitmap. The caller's stays at 8 bits,
    // because only graphics of other classes are converted.
    EXPECT_NE(panel.Picture().Graphic(), bitmapPicture.Graphic());
    EXPECT_EQ(static_cast<TBitmap*>(bitmapPicture.Graphic())->PixelFormat(), pf8bit);

    // Null empties the picture instead of failing.
    panel.SetPicture(nullptr);
    EXPECT_FALSE(panel.Picture().HasGraphic());
}

TEST(PicPanel, RepaintRulesOnScreen)
{
    TForm form(nullptr);
    form.SetBounds(30, 30, 300, 200);
    auto* panel = new TPicPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 120, 60);
    TBitmap pic = PatternBitmap(40, 20);
    panel->Picture().SetGraphic(&pic);
    // OnPaint comes only when there is a bitmap to draw, so the picture has to be set before the
    // count means anything.
    int paints = 0;
    panel->OnPaint = [&](TObject*) { ++paints; };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    QTRY_VERIFY(paints > 0);
    PaintMarker marker(form.Widget());
    // Showing the window can leave further paints queued. They are let through here so that none
    // is counted after the reset below.
    ASSERT_TRUE(marker.PassUpdates());

    paints = 0;
    panel->SetPicture(&panel->Picture()); // its own picture object: nothing
    panel->SetPicture_Transparent(true); // a plain store
    // A deferred repaint would still be waiting in the queue, so a count of 0 proves nothing until
    // the marker has been painted.
    ASSERT_TRUE(marker.PassUpdates());
    EXPECT_EQ(paints, 0);

    TPicture other;
    TBitmap pic2 = PatternBitmap(30, 30);
    other.SetGraphic(&pic2);
    panel->SetPicture(&other); // repaints at once
    // No events are run since the call, so a count of 1 means the setter painted before it
    // returned; a queued update would still leave 0.
    EXPECT_EQ(paints, 1);
    panel->SetPicture_Style(ppTile); // so does the style
    EXPECT_EQ(paints, 2);
    panel->SetPicture_Style(ppTile); // unchanged: nothing
    EXPECT_EQ(paints, 2);
}

TEST(PicPanel, AutoSizeCaptionRuleAndPaint)
{
    TPicPanel panel(nullptr);
    panel.SetBounds(0, 0, 200, 100);
    panel.SetCaption("Watermark");
    TCanvas& canvas = panel.Canvas();
    // The canvas must measure with the panel's own font, or the expected sizes would be those of
    // another one.
    canvas.Font = panel.Font();
    const int tw = canvas.TextWidth("Watermark");
    const int th = canvas.TextHeight("Watermark");
    // With a text width of zero the checks below would no longer show that the caption is
    // measured.
    ASSERT_GT(tw, 0);

    panel.SetAutoSize(true);
    // Two rules apply to a panel without a picture: the setter makes it 10 wider than the caption,
    // painting makes it 20 wider. Both add 10 to the height.
    EXPECT_EQ(panel.ClientWidth(), tw + 10);
    EXPECT_EQ(panel.ClientHeight(), th + 10);
    panel.PaintToBuffer();
    EXPECT_EQ(panel.ClientWidth(), tw + 20);
    EXPECT_EQ(panel.ClientHeight(), th + 10);

    // A caption change applies the rule again, picture or not.
    TBitmap pic = PatternBitmap(33, 17);
    panel.Picture().SetGraphic(&pic);
    panel.SetCaption("W");
    // The caption rule ignores the picture, so the panel briefly has the text's size until the
    // next paint takes 33 x 17 from the picture.
    EXPECT_EQ(panel.ClientWidth(), canvas.TextWidth("W") + 10);
    panel.PaintToBuffer();
    EXPECT_EQ(panel.ClientWidth(), 33);
    EXPECT_EQ(panel.ClientHeight(), 17);
    panel.SetAutoSize(false);
    panel.SetCaption("Other");
    // With AutoSize off neither a caption change nor the switch itself resizes the panel, so the
    // last width stays.
    EXPECT_EQ(panel.ClientWidth(), 33);
}

TEST(PicPanel, ResampleToClient)
{
    for (bool resample : { true, false }) {
        auto panel = PanelWith(265, 65, 254, 58, ppProportional);
        panel->ResampleToClient(4, resample);
        ASSERT_STREQ(panel->Picture().Graphic()->ClassName(), "TBitmap");
        const TBitmap& bmp = panel->Picture().Bitmap();
        // The result fills the client, 265 x 65, although the proportional style would draw this
        // picture at its own 254 x 58. The style plays no part in resampling.
        EXPECT_EQ(bmp.Width(), 265);
        EXPECT_EQ(bmp.Height(), 65);
        EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    }
    // A flat picture stays flat, whatever the filter.
    auto flat = std::make_unique<TPicPanel>(nullptr);
    flat->SetBounds(0, 0, 31, 17);
    TBitmap solid = SolidBitmap(9, 5, RGB(200, 100, 50));
    flat->Picture().SetGraphic(&solid);
    flat->ResampleToClient(1, true);
    // Going from 9 x 5 to 31 x 17, the far corner depends most on how the filter treats the
    // border; weights that do not add up to one would change its colour.
    EXPECT_EQ(flat->Picture().Bitmap().GetPixel(30, 16), RGB(200, 100, 50));
}

TEST(PicPanel, ResampleFailuresLeaveThePicture)
{
    TPicPanel empty(nullptr);
    empty.SetBounds(0, 0, 50, 40);
    try {
        empty.ResampleToClient(4, true);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Source bitmap too small");
    }
    // The failed call must not leave an empty bitmap where there was no graphic.
    EXPECT_FALSE(empty.Picture().HasGraphic());

    auto panel = PanelWith(50, 40, 12, 8, ppNormal);
    EXPECT_THROW(panel->ResampleToClient(0, true), Exception); // the row without a kernel
    EXPECT_TRUE(SamePixels(panel->Picture().Bitmap(), PatternBitmap(12, 8)));
}

TEST(PicPanel, QuarterTurns)
{
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(3, 2);
    // Each colour has three equal bytes, so only the places of the pixels are tested and not the
    // order of the channels.
    const TColor a = 0x010101, b = 0x020202, c = 0x030303, d = 0x040404, e = 0x050505, f = 0x060606;
    src.SetPixel(0, 0, a), src.SetPixel(1, 0, b), src.SetPixel(2, 0, c);
    src.SetPixel(0, 1, d), src.SetPixel(1, 1, e), src.SetPixel(2, 1, f);
    TPicPanel panel(nullptr);
    panel.SetBounds(0, 0, 265, 65);
    panel.Picture().SetGraphic(&src);

    panel.TurnLeft(); // rows (c, f), (b, e), (a, d)
    // This refers to the panel's current bitmap, so it is read before the next turn changes the
    // picture. Turning left sends (x, y) to (y, 2 - x): c goes from (2, 0) to (0, 0) and a from
    // (0, 0) to (0, 2).
    TBitmap& left = panel.Picture().Bitmap();
    ASSERT_EQ(left.Width(), 2);
    ASSERT_EQ(left.Height(), 3);
    EXPECT_EQ(std::vector<TColor>(
                  { left.GetPixel(0, 0), left.GetPixel(1, 0), left.GetPixel(0, 2), left.GetPixel(1, 2) }),
        std::vector<TColor>({ c, f, a, d }));
    panel.TurnRight();
    // The right turn undoes the left one exactly, so the next turn starts from the source again.
    // It sends (x, y) to (1 - y, x), which takes d from (0, 1) to (0, 0).
    EXPECT_TRUE(SamePixels(panel.Picture().Bitmap(), src));
    panel.TurnRight(); // rows (d, a), (e, b), (f, c)
    TBitmap& right = panel.Picture().Bitmap();
    EXPECT_EQ(std::vector<TColor>(
                  { right.GetPixel(0, 0), right.GetPixel(1, 0), right.GetPixel(0, 2), right.GetPixel(1, 2) }),
        std::vector<TColor>({ d, a, f, c }));
    // Turning swaps the picture's sides but leaves the panel's bounds alone.
    EXPECT_EQ(panel.BoundsRect(), Bounds(0, 0, 265, 65));

    TPicPanel empty(nullptr);
    // Without a graphic the turns do nothing: they neither throw, as ResampleToClient does, nor
    // create a bitmap.
    empty.TurnLeft();
    empty.TurnRight();
    EXPECT_FALSE(empty.Picture().HasGraphic());
}

TEST(PicPanel, OperationsConvertANonBitmapInsteadOfDroppingIt)
{
    // A graphic that is not a bitmap (e.g. read from a stream) is turned into
    // its 24-bit bitmap, not replaced by an empty one.
    TJPEGImage jpeg;
    jpeg.bitmap = PatternBitmap(4, 2);
    TPicPanel panel(nullptr);
    panel.SetBounds(0, 0, 8, 4);
    panel.Picture().SetGraphic(&jpeg);
    panel.TurnRight();
    ASSERT_EQ(panel.Picture().Width(), 2);
    // The 4 x 2 picture becomes 2 x 4, and its top-left pixel moves to the top right.
    EXPECT_EQ(panel.Picture().Bitmap().GetPixel(1, 0), jpeg.bitmap.GetPixel(0, 0));

    // The turn has left a bitmap in the panel, so the JPEG is set again to test the conversion in
    // the other operation.
    panel.Picture().SetGraphic(&jpeg);
    panel.ResampleToClient(1, true);
    EXPECT_EQ(panel.Picture().Bitmap().GetPixel(0, 0), jpeg.bitmap.GetPixel(0, 0));
}

TEST(PicPanel, OnMoveFromTheWindowMessage)
{
    TPicPanel panel(nullptr);
    std::vector<std::pair<int, int>> moves;
    panel.OnMove = [&](TObject* sender) {
        EXPECT_EQ(sender, &panel);
        moves.emplace_back(panel.Left(), panel.Top());
    };
    panel.SetLeft(100);
    panel.SetTop(40);
    panel.SetWidth(50); // a size change is no move
    // Left and Top are set one at a time, so there are two events, and the first still sees Top at
    // 0.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>> { { 100, 0 }, { 100, 40 } }));
    // The message alone raises the event, even though the position has not changed. SendMessage
    // returns after the handler has run, so the count can be checked at once.
    SendMessageA(panel.Handle(), WM_MOVE, 0, 0);
    EXPECT_EQ(moves.size(), 3u);
}

TEST(PicPanel, PublishedPropertiesInStreamOrder)
{
    TPicPanel panel(nullptr);
    const TPropertyTable& table = panel.PublishedProperties();
    std::vector<std::string> names;
    for (const TPropInfo& p : table)
        names.push_back(p.name);
    // This order is the order of the entries in saved files. Moving a row in the table changes the
    // bytes the panel writes and breaks the stream comparison with the windowless component.
    EXPECT_EQ(names,
        (std::vector<std::string> { "Left", "Top", "Width", "Height", "Cursor", "AutoSize", "TabOrder",
            "OffsetX", "OffsetY", "Picture.Data", "Picture_Style", "Picture_Transparent", "Frame",
            "Frame_Color" }));
    const auto prop = [&](const char* name) { return FindProperty(table, name); };
    EXPECT_EQ(prop("Cursor")->kind, TPropKind::Cursor);
    EXPECT_EQ(prop("Cursor")->defaultValue, crDefault);
    EXPECT_EQ(prop("TabOrder")->defaultValue, -1);
    EXPECT_EQ(prop("Picture_Transparent")->defaultValue, 0);
    EXPECT_EQ(prop("Frame_Color")->kind, TPropKind::Color);
    EXPECT_EQ(prop("Picture.Data")->kind, TPropKind::Binary);
    // An entry without a default is written whatever its value, which is why a listing shows even
    // OffsetX = 0.
    for (const char* always : { "Left", "Top", "Width", "Height", "AutoSize", "OffsetX", "OffsetY",
             "Picture_Style", "Frame", "Frame_Color" })
        EXPECT_FALSE(prop(always)->defaultValue.has_value()) << always;
    // The position in this list is the stored number: ppCentre is 0 and ppOffset 5, so 6 is the
    // first value that is refused below.
    EXPECT_EQ(prop("Picture_Style")->enumNames,
        (std::vector<std::string> {
            "ppCentre", "ppTile", "ppStretch", "ppNormal", "ppProportional", "ppOffset" }));

    // Picture.Data is stored only with a graphic, and carries it to another panel.
    EXPECT_FALSE(prop("Picture.Data")->stored(panel));
    TBitmap pic = PatternBitmap(7, 5);
    panel.Picture().SetGraphic(&pic);
    EXPECT_TRUE(prop("Picture.Data")->stored(panel));
    TPicPanel copy(nullptr);
    // Get and set carry the picture as a block of bytes, the same way a stream does, so no stream
    // is needed to test the round trip.
    prop("Picture.Data")->set(copy, prop("Picture.Data")->get(panel));
    EXPECT_TRUE(SamePixels(copy.Picture().Bitmap(), pic));

    prop("Picture_Style")->set(copy, int64_t { ppProportional });
    EXPECT_EQ(copy.Picture_Style(), ppProportional);
    EXPECT_THROW(prop("Picture_Style")->set(copy, int64_t { 6 }), EPropertyError);
    prop("Frame_Color")->set(copy, int64_t { clRed });
    EXPECT_EQ(std::get<int64_t>(prop("Frame_Color")->get(copy)), clRed);
    prop("Cursor")->set(copy, int64_t { crSizeAll });
    EXPECT_EQ(copy.Cursor(), crSizeAll);
}

TEST(PicPanel, LoadingSetsBoundsWithoutResizeButWithMove)
{
    TPicPanel panel(nullptr);
    int resizes = 0;
    int moves = 0;
    panel.OnResize = [&](TObject*) { ++resizes; };
    panel.OnMove = [&](TObject*) { ++moves; };
    const TPropertyTable& table = panel.PublishedProperties();
    // Between BeginLoading and EndLoading the setters still place the panel. Left and Top raise
    // OnMove once each, while Width and Height stay silent, so a handler must not count on
    // OnResize after loading a file.
    panel.BeginLoading();
    FindProperty(table, "Left")->set(panel, int64_t { 80 });
    FindProperty(table, "Top")->set(panel, int64_t { 56 });
    FindProperty(table, "Width")->set(panel, int64_t { 265 });
    FindProperty(table, "Height")->set(panel, int64_t { 65 });
    panel.EndLoading();
    EXPECT_EQ(panel.BoundsRect(), Bounds(80, 56, 265, 65));
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(moves, 2);
    // After EndLoading a size change raises the event again.
    panel.SetWidth(100);
    EXPECT_EQ(resizes, 1);
}
