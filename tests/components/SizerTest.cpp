// The run-time sizer: hit codes, cursors and system commands as tables, and
// its attachment to a control (Shift, Active, Action, release on removal).
#include "components/sizer.h"
#include "components/PicPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace
{

// A panel that records the system commands it is sent instead of running
// the move and size loops.
class CommandPanel : public TPicPanel
{
public:
    using TPicPanel::TPicPanel;
    std::vector<WPARAM> commands;

protected:
    void WMSysCommand(TMessage& m) override { commands.push_back(m.WParam); }
};

struct Attached {
    std::unique_ptr<CommandPanel> panel;
    std::unique_ptr<TSizer> sizer;
};

Attached Attach(int width, int height, TCursor ownCursor = crHandPoint)
{
    Attached a { std::make_unique<CommandPanel>(nullptr), std::make_unique<TSizer>(nullptr) };
    a.panel->SetBounds(0, 0, width, height);
    a.panel->SetCursor(ownCursor);
    a.sizer->SetaControl(a.panel.get());
    HitCode = 0;
    return a;
}

// Moves the mouse to (x, y) over the panel, then presses there.
std::optional<WPARAM> PressAt(Attached& a, int x, int y, TShiftState shift = ssLeft)
{
    a.panel->commands.clear();
    a.panel->OnMouseMove(a.panel.get(), 0, x, y);
    a.panel->OnMouseDown(a.panel.get(), mbLeft, shift, x, y);
    if (a.panel->commands.empty())
        return std::nullopt;
    EXPECT_EQ(a.panel->commands.size(), 1u);
    return a.panel->commands.front();
}

} // namespace

TEST(Sizer, HitCodesCursorsAndCommandsOfTheWorkedPoints)
{
    struct Case {
        int width, height, x, y;
        int32_t code;
        TCursor cursor;
        std::optional<WPARAM> command;
    };
    const Case cases[] = {
        { 265, 65, 2, 30, 1, crSizeWE, 0xF001 },
        { 265, 65, 262, 62, 12, crSizeNWSE, 0xF008 },
        { 265, 65, 264, 0, 6, crSizeNESW, 0xF005 },
        { 265, 65, 5, 5, 0, crSizeAll, 0xF011 }, // x = 5 and y = 5 lie outside the strips
        { 265, 65, 260, 30, 4, crSizeWE, 0xF002 },
        { 265, 65, 259, 30, 0, crSizeAll, 0xF011 },
        { 265, 65, 100, 1, 2, crSizeNS, 0xF003 },
        { 265, 65, 100, 60, 8, crSizeNS, 0xF006 },
        { 265, 65, 0, 0, 3, crSizeNWSE, 0xF004 },
        { 265, 65, 4, 64, 9, crSizeNESW, 0xF007 },
        // 8 pixels wide: the left (0..4) and right (3..7) strips overlap.
        { 8, 40, 4, 20, 5, crHandPoint, std::nullopt },
        { 8, 40, 4, 2, 7, crHandPoint, std::nullopt },
        { 8, 40, 4, 38, 13, crHandPoint, std::nullopt },
        { 8, 8, 4, 4, 15, crHandPoint, std::nullopt },
        { 40, 8, 20, 4, 10, crHandPoint, std::nullopt },
        { 8, 40, 1, 20, 1, crSizeWE, 0xF001 },
        { 8, 40, 6, 20, 4, crSizeWE, 0xF002 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
        EXPECT_EQ(EdgeHitCode(Rect(0, 0, c.width, c.height), { c.x, c.y }), c.code);
        Attached a = Attach(c.width, c.height);
        EXPECT_EQ(PressAt(a, c.x, c.y), c.command);
        EXPECT_EQ(HitCode, c.code);
        EXPECT_EQ(a.panel->Cursor(), c.cursor);
    }
}

TEST(Sizer, ActionsAndActive)
{
    // Size only: the inside shows the control's own cursor and does nothing; edges size.
    {
        Attached a = Attach(265, 65);
        a.sizer->SetAction(rsSizeOnly);
        EXPECT_EQ(PressAt(a, 100, 30), std::nullopt);
        EXPECT_EQ(a.panel->Cursor(), crHandPoint);
        EXPECT_EQ(PressAt(a, 262, 62), SC_SIZE + WMSZ_BOTTOMRIGHT);
    }
    // Move only: every point is inside.
    {
        Attached a = Attach(265, 65);
        a.sizer->SetAction(rsMoveOnly);
        for (TPoint p : { TPoint { 0, 0 }, TPoint { 262, 62 }, TPoint { 100, 30 } }) {
            EXPECT_EQ(PressAt(a, p.X, p.Y), SC_MOVE + 1);
            EXPECT_EQ(HitCode, 0);
            EXPECT_EQ(a.panel->Cursor(), crSizeAll);
        }
    }
    // Inactive or rsNone: moves change nothing, presses do nothing, a mouse up
    // still gives back the saved cursor.
    for (int variant = 0; variant < 2; ++variant) {
        Attached a = Attach(265, 65);
        if (variant == 0)
            a.sizer->SetActive(false);
        else
            a.sizer->SetAction(rsNone);
        a.panel->SetCursor(crCross);
        HitCode = 12;
        EXPECT_EQ(PressAt(a, 2, 30), std::nullopt);
        EXPECT_EQ(HitCode, 12);
        EXPECT_EQ(a.panel->Cursor(), crCross);
        a.panel->OnMouseUp(a.panel.get(), mbLeft, 0, 2, 30);
        EXPECT_EQ(a.panel->Cursor(), crHandPoint);
        EXPECT_EQ(HitCode, 0);
    }
}

TEST(Sizer, ShiftPressesBelongToTheControl)
{
    Attached a = Attach(265, 65);
    for (TShiftState shift : { ssShift | ssLeft, ssShift | ssCtrl | ssLeft, ssShift | ssAlt | ssRight })
        EXPECT_EQ(PressAt(a, 100, 30, shift), std::nullopt);
    // Ctrl and Alt do not matter.
    EXPECT_EQ(PressAt(a, 100, 30, ssCtrl | ssAlt | ssLeft), SC_MOVE + 1);
}

TEST(Sizer, OtherSendersMouseUpAndDefaults)
{
    TSizer fresh(nullptr);
    EXPECT_EQ(fresh.aControl(), nullptr);
    EXPECT_EQ(fresh.Action(), rsMoveSize);
    EXPECT_TRUE(fresh.Active());
    EXPECT_EQ(fresh.PublishedProperties().size(), 2u);

    Attached a = Attach(265, 65);
    EXPECT_EQ(a.sizer->SavedCursor(), crHandPoint);
    TPicPanel other(nullptr);
    a.panel->SetCursor(crSizeNS);
    HitCode = 3;
    a.sizer->ControlMouseMove(&other, 0, 2, 30); // not the attached control
    EXPECT_EQ(HitCode, 0);
    EXPECT_EQ(a.panel->Cursor(), crHandPoint);
    a.panel->commands.clear();
    a.sizer->ControlMouseDown(&other, mbLeft, ssLeft, 2, 30);
    EXPECT_TRUE(a.panel->commands.empty());

    a.panel->OnMouseMove(a.panel.get(), 0, 262, 62);
    EXPECT_EQ(a.panel->Cursor(), crSizeNWSE);
    a.sizer->ControlMouseUp(&other, mbLeft, 0, 0, 0); // whatever the sender
    EXPECT_EQ(a.panel->Cursor(), crHandPoint);
    EXPECT_EQ(HitCode, 0);
}

TEST(Sizer, ReleaseByAssignmentAndByRemoval)
{
    Attached a = Attach(265, 65);
    a.panel->OnMouseMove(a.panel.get(), 0, 100, 30);
    EXPECT_EQ(a.panel->Cursor(), crSizeAll);
    a.sizer->SetaControl(nullptr);
    EXPECT_EQ(a.panel->Cursor(), crHandPoint);
    EXPECT_EQ(a.sizer->aControl(), nullptr);
    // The panel's handlers still point at the sizer and do nothing now.
    a.panel->commands.clear();
    HitCode = 0;
    a.panel->OnMouseMove(a.panel.get(), 0, 2, 30);
    a.panel->OnMouseDown(a.panel.get(), mbLeft, ssLeft, 2, 30);
    EXPECT_TRUE(a.panel->commands.empty());
    EXPECT_EQ(a.panel->Cursor(), crHandPoint);

    // The attached control is destroyed: the sizer is told while the panel is whole.
    TComponent form(nullptr);
    auto* sizer = new TSizer(&form);
    auto* panel = new CommandPanel(&form);
    sizer->SetaControl(panel);
    panel->OnMouseMove(panel, 0, 100, 30);
    delete panel;
    EXPECT_EQ(sizer->aControl(), nullptr);
    HitCode = 6;
    sizer->ControlMouseUp(nullptr, mbLeft, 0, 0, 0);
    EXPECT_EQ(HitCode, 0);
    sizer->ControlMouseMove(nullptr, 0, 1, 1);
    sizer->ControlMouseDown(nullptr, mbLeft, ssLeft, 1, 1);

    // A sizer that goes first leaves the control's handlers harmless.
    Attached b = Attach(100, 50);
    b.sizer.reset();
    b.panel->OnMouseMove(b.panel.get(), 0, 50, 25);
    b.panel->OnMouseDown(b.panel.get(), mbLeft, ssLeft, 50, 25);
    EXPECT_TRUE(b.panel->commands.empty());
}

TEST(Sizer, AnotherControlReplacesTheFirst)
{
    Attached a = Attach(265, 65);
    CommandPanel second(nullptr);
    second.SetBounds(0, 0, 50, 50);
    second.SetCursor(crIBeam);
    a.sizer->SetaControl(&second);
    EXPECT_EQ(a.sizer->aControl(), &second);
    EXPECT_EQ(a.sizer->SavedCursor(), crIBeam);
    // The first control's moves now only give the attached one its cursor.
    second.SetCursor(crSizeAll);
    a.panel->OnMouseMove(a.panel.get(), 0, 2, 30);
    EXPECT_EQ(second.Cursor(), crIBeam);
    EXPECT_EQ(a.panel->Cursor(), crHandPoint);
}
