// Moving and sizing the panel with real pointer events from the X server:
// the sizer hands each press to the move or size loop, which follows the
// pointer until the button is released.
#include "FakePointer.h"
#include "components/PicPanel.h"
#include "components/sizer.h"
#include "platform/controls/Forms.h"

#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// Runs the given pointer steps one after the other from the event loop, so
// they also run inside a nested loop that a press starts.
void Schedule(std::vector<std::function<void()>> steps, bool& done)
{
    int delay = 0;
    for (auto& step : steps) {
        delay += 60;
        QTimer::singleShot(delay, [step] { step(); });
    }
    QTimer::singleShot(delay + 10, [&done] { done = true; });
}

} // namespace

TEST(Drag, PressInsideMovesAndCornerSizesThePanel)
{
    FakePointer pointer;
    ASSERT_TRUE(pointer.Valid());
    TForm form(nullptr);
    form.SetBounds(20, 20, 400, 300);
    auto* panel = new TPicPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(50, 50, 120, 60);
    auto* sizer = new TSizer(&form);
    sizer->SetaControl(panel);

    std::vector<std::pair<int, int>> moves;
    int resizes = 0;
    int clicks = 0;
    panel->OnMove = [&](TObject*) { moves.emplace_back(panel->Left(), panel->Top()); };
    panel->OnResize = [&](TObject*) { ++resizes; };
    panel->OnClick = [&](TObject*) { ++clicks; };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));

    // Over the inside: the move cursor.
    const TPoint inside = panel->ClientToScreen({ 60, 30 });
    pointer.MoveTo(inside.X, inside.Y);
    QTRY_COMPARE(panel->Cursor(), crSizeAll);

    bool done = false;
    Schedule({ [&] { pointer.MoveTo(inside.X + 20, inside.Y + 10); },
                 [&] { pointer.MoveTo(inside.X + 40, inside.Y + 25); }, [&] { pointer.Button(1, false); } },
        done);
    pointer.Button(1, true);
    QTRY_VERIFY(done);
    QTRY_COMPARE(panel->Left(), 90);
    EXPECT_EQ(panel->Top(), 75);
    EXPECT_EQ(panel->Width(), 120);
    EXPECT_EQ(panel->Height(), 60);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves.back(), std::make_pair(90, 75));
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(clicks, 0); // the loop took the release
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);

    // Past the double-click time, on the bottom-right corner: the size cursor.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    const TPoint corner = panel->ClientToScreen({ panel->Width() - 2, panel->Height() - 2 });
    pointer.MoveTo(corner.X, corner.Y);
    QTRY_COMPARE(panel->Cursor(), crSizeNWSE);
    EXPECT_EQ(HitCode, 12);

    moves.clear();
    done = false;
    Schedule({ [&] { pointer.MoveTo(corner.X + 15, corner.Y + 5); },
                 [&] { pointer.MoveTo(corner.X + 30, corner.Y + 20); }, [&] { pointer.Button(1, false); } },
        done);
    pointer.Button(1, true);
    QTRY_VERIFY(done);
    QTRY_COMPARE(panel->Width(), 150);
    EXPECT_EQ(panel->Height(), 80);
    EXPECT_EQ(panel->Left(), 90);
    EXPECT_EQ(panel->Top(), 75);
    EXPECT_GE(resizes, 1);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(clicks, 0);
}
