// The watermark file with the real picture panel, placed on a form as the
// main window has it.
#include "PersistTestSupport.h"
#include "WorkedExample.h"

#include "components/PicPanel.h"
#include "persist/persistit.h"
#include "platform/controls/Forms.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace persist_testing;
using testing_support::PatternBitmap;
using testing_support::SamePixels;
using testing_support::TempDir;

namespace
{

// A form holding one panel named PicPanel1, first in its tab order.
struct PanelOnForm {
    PanelOnForm()
    {
        panel = new TPicPanel(&form);
        panel->SetName("PicPanel1");
        panel->SetParent(&form);
        panel->SetTabOrder(0);
    }
    TForm form { nullptr };
    TPicPanel* panel = nullptr;
};

void Design(TPicPanel& panel, const TBitmap& watermark)
{
    panel.SetBounds(kDesignedPanel.Left, kDesignedPanel.Top, kDesignedPanel.Width, kDesignedPanel.Height);
    panel.SetAutoSize(false);
    panel.SetPicture_Style(kDesignedPanel.Style);
    panel.SetFrame(kDesignedPanel.Frame);
    panel.SetFrame_Color(kDesignedPanel.FrameColor);
    panel.Picture().SetGraphic(&watermark);
}

} // namespace

TEST(PicPanelFile, DesignedPanelSavesTheWorkedExample)
{
    TempDir dir;
    PanelOnForm on;
    const TBitmap watermark = PatternBitmap(254, 58);
    Design(*on.panel, watermark);
    const std::string path = dir.File("opening.wmk");
    Tpersistit(path, *on.panel).SavePanel();

    ExpectDesignedPanelFile(path, watermark);
}

// Loading restores place, size, picture, style, offsets, frame, colour and
// the sizer's cursor. The panel is moved (OnMove) but not told of resizes, so
// the frame flag ends as the file says; its event bindings stay.
TEST(PicPanelFile, LoadingRestoresThePanelWithoutResizeNotifications)
{
    TempDir dir;
    const std::string path = dir.File("w.wmk");
    PanelOnForm saved;
    Design(*saved.panel, PatternBitmap(254, 58));
    saved.panel->SetOffsetX(-300);
    saved.panel->SetOffsetY(100000);
    saved.panel->SetCursor(crSizeAll);
    Tpersistit(path, *saved.panel).SavePanel();

    PanelOnForm on;
    TPicPanel& panel = *on.panel;
    panel.SetBounds(1, 2, 30, 40);
    panel.SetPicture_Style(ppTile);
    panel.SetFrame_Color(clGreen);
    const TBitmap old = PatternBitmap(5, 5);
    panel.Picture().SetGraphic(&old);
    int moves = 0, resizes = 0;
    panel.OnMove = [&](TObject*) { ++moves; };
    // The main window's handler would turn the frame on for a watermark
    // larger than the panel; the file's "Frame" must win.
    panel.OnResize = [&](TObject*) {
        ++resizes;
        panel.SetFrame(true);
    };

    Tpersistit(path, panel).LoadPanel();
    EXPECT_EQ(panel.BoundsRect(), saved.panel->BoundsRect());
    EXPECT_EQ(panel.Picture_Style(), ppProportional);
    EXPECT_EQ(panel.OffsetX(), -300);
    EXPECT_EQ(panel.OffsetY(), 100000);
    EXPECT_EQ(panel.Frame_Color(), clRed);
    EXPECT_FALSE(panel.Frame());
    EXPECT_EQ(panel.Cursor(), crSizeAll);
    EXPECT_TRUE(SamePixels(panel.Picture().Bitmap(), saved.panel->Picture().Bitmap()));
    EXPECT_GE(moves, 1);
    EXPECT_EQ(resizes, 0);
    EXPECT_FALSE(panel.Loading());

    panel.SetLeft(10);
    panel.SetWidth(100);
    EXPECT_GT(moves, 1) << "OnMove still bound";
    EXPECT_EQ(resizes, 1) << "OnResize still bound";
}
