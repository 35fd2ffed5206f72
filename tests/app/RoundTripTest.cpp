// The hotkey round trip end to end: another application (the project's peer
// program, or KolourPaint) holds a picture and has the keyboard focus; a
// person presses the registered hotkey from another X client; the
// application ends up holding the stamped picture.
#include "RoundTripFixture.h"

#include "app/Program.h"

#include "components/ClipNote.h"
#include "components/PicPanel.h"
#include "desktop/RoundTrip.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"
#include "support/HandStamp.h"
#include "x11/X11TestSupport.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

using namespace testing_support;

namespace
{

class PressStyleTest : public HotkeyRoundTripTest,
                       public ::testing::WithParamInterface<std::tuple<AppKind, x11test::PressStyle>>
{
};

TEST_P(PressStyleTest, PastesTheStampedPicture)
{
    const auto [which, style] = GetParam();
    RoundTrip(which, x11test::PersonChord({ VK_CONTROL }, VK_F12, style), "Ctrl+F12");
}

// Two applications times four press styles give eight tests, named like "Peer_Held100ms" or
// "KolourPaint_Burst". A new entry in kPressStyles adds two more.
INSTANTIATE_TEST_SUITE_P(People, PressStyleTest,
    ::testing::Combine(
        ::testing::Values(AppKind::Peer, AppKind::KolourPaint), ::testing::ValuesIn(kPressStyles)),
    [](const ::testing::TestParamInfo<PressStyleTest::ParamType>& p) {
        return NameOf(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
    });

class ShiftCombinationTest : public HotkeyRoundTripTest, public ::testing::WithParamInterface<AppKind>
{
};

TEST_P(ShiftCombinationTest, CtrlShiftF12HeldAndReleased)
{
    // The field takes a shortcut in the VCL layout: 0x4000 is Ctrl, 0x2000 is Shift and the low
    // byte is the key, so this is 0x607B. The message expected for it names Shift first.
    Form2->HotKey1->SetHotKey(0x4000 | 0x2000 | VK_F12);
    RoundTrip(GetParam(), x11test::PersonChord({ VK_CONTROL, VK_SHIFT }, VK_F12, kPressStyles[0]),
        "Shift+Ctrl+F12");
}

INSTANTIATE_TEST_SUITE_P(People, ShiftCombinationTest, ::testing::Values(AppKind::Peer, AppKind::KolourPaint),
    [](const ::testing::TestParamInfo<AppKind>& p) { return NameOf(p.param); });

} // namespace

// The button is a toggle: the second press takes the hotkey off again and the shape is red. The
// clipboard monitor stays active after that.
TEST_F(RoundTripTest, SetHotkeyTwiceRegistersThenUnregisters)
{
    Form2->Button1Click(Form2);
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "The hotkey Ctrl+F12 has been registered!");
    EXPECT_EQ(boxes[1], "The hotkey Ctrl+F12 has been unregistered!");
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clRed);
    EXPECT_TRUE(Form1->Clipmon->Active());
}

TEST_F(RoundTripTest, CombinationHeldByAnotherClientIsRefused)
{
    x11test::OtherClient other;
    // The other client takes the combination first, so the program's own grab has to fail. The
    // message is then the one for unregistering, and the clipboard monitor is not active, unlike
    // after a registration that worked.
    ASSERT_TRUE(other.GrabKey(VK_F12, MOD_CONTROL));
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The hotkey Ctrl+F12 has been unregistered!");
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clRed);
    EXPECT_FALSE(Form1->Clipmon->Active());
    other.UngrabKey(VK_F12, MOD_CONTROL);
}

TEST_F(RoundTripTest, EmptyHotkeyFieldGivesAnEmptyText)
{
    Form2->HotKey1->SetHotKey(0);
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 1u);
    // With no key the name is empty, which leaves two spaces in the message. Only the beginning is
    // compared, so either ending, registered or unregistered, passes.
    EXPECT_EQ(boxes[0].rfind("The hotkey  has been ", 0), 0u) << boxes[0];
}

TEST_F(RoundTripTest, OtherHotkeyIdentifiersAreIgnored)
{
    // SendMessageA returns after the window has handled the message, so the flag can be checked at
    // once.
    SendMessageA(Form1->Handle(), WM_HOTKEY, HotkeyId + 1, 0);
    EXPECT_FALSE(PasteBackPending);
}

TEST_F(RoundTripTest, TextAsTheAnswerEndsTheRoundTripAndKeepsTheText)
{
    TPicture main;
    main.Bitmap() = SolidBitmap(300, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    // The monitor must be active and the flag set before the peer copies, because the copy is what
    // answers the round trip. The flag is set directly, so no hotkey press is involved.
    Form1->Clipmon->SetActive(true);
    auto peer = x11test::StartPeer("", "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");
    PasteBackPending = true;
    peer->Send("copytext hello");
    ASSERT_EQ(peer->WaitForLine("copiedtext"), "copiedtext");
    ASSERT_TRUE(x11test::WaitUntil([&] { return !boxes.empty(); }, 10000));
    EXPECT_EQ(boxes, std::vector<std::string> { kNoPictureMessage });
    EXPECT_FALSE(PasteBackPending);
    // Nothing stamped, and the text is still what the clipboard holds.
    EXPECT_EQ(Form1->Image1->Picture().Bitmap().GetPixel(0, 0), clBlack);
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    // xclip reads the clipboard as a separate client, so the check covers what other programs get,
    // not just the program's own view.
    EXPECT_EQ(x11test::RunToEnd("xclip", { "-selection", "clipboard", "-o" }), QByteArray("hello"));
}

TEST_F(RoundTripTest, ARefusedStampEndsTheRoundTripItAnswers)
{
    Form1->PicPanel1->SetFrame(true); // the stamp command refuses while framed
    Form1->Clipmon->SetActive(true);
    const std::string file = dir.File("picture.png");
    ASSERT_TRUE(x11test::OtherApplicationPicture(40, 30).save(QString::fromStdString(file), "PNG"));
    PasteBackPending = true;
    // An X selection lasts as long as its owner serves it, so the xclip process is kept until the
    // end of the test.
    auto xclip = x11test::XclipCopy(file, "image/png");
    ASSERT_TRUE(x11test::WaitUntil([&] { return !boxes.empty(); }, 10000));
    EXPECT_EQ(boxes, std::vector<std::string> { kNotStampedMessage });
    EXPECT_FALSE(PasteBackPending);
    EXPECT_EQ(Form1->Image1->Picture().Width(), 40); // taken, though not stamped
}

TEST_F(RoundTripTest, RefusedStampLeavesTheRoundTripPending)
{
    Form1->PicPanel1->SetFrame(true); // the stamp command refuses while framed
    TPicture main;
    main.Bitmap() = SolidBitmap(300, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    PasteBackPending = true;
    // The stamp command is given by hand here, not as the answer to a copy, so its refusal must
    // leave the flag alone.
    Form1->Merge1->Click();
    EXPECT_TRUE(PasteBackPending);
}

class HotkeyAcrossStartsTest : public RoundTripTest
{
protected:
    // Switches the hotkey on, with "Save on closing" set and saved or not,
    // then closes the program and starts it again.
    void CloseWithTheHotkeyOnAndStart(bool keepOptions, const std::function<void()>& beforeStart = {})
    {
        Form2->OpenAs->SetChecked(keepOptions);
        Form2->Button2Click(Form2); // Save
        // Set HOTKEY comes after Save, so the options saved by hand cannot yet hold this hotkey as
        // on; a later step has to keep it.
        Form2->Button1Click(Form2); // Set HOTKEY
        ASSERT_TRUE(HotkeyRegistered);
        Form1->Show();
        Form1->Close();
        EXPECT_FALSE(HotkeyRegistered);
        Stop();
        // The gap between Stop and Start is where another client can take the combination, since
        // closing has released it.
        if (beforeStart)
            beforeStart();
        boxes.clear();
        Start();
        RestoreHotkeyWhenShown();
        // The restore may still be queued, so the queue is handled before a test checks that
        // nothing happened.
        ASSERT_TRUE(x11test::HandleEverythingQueued());
    }
};

TEST_F(HotkeyAcrossStartsTest, StaysOnWithTheOptionsKept)
{
    CloseWithTheHotkeyOnAndStart(true);
    ASSERT_TRUE(x11test::WaitUntil([] { return HotkeyRegistered; }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clGreen);
    EXPECT_TRUE(Form1->Clipmon->Active());
    x11test::OtherClient other;
    // A refused grab shows that the X server holds the combination, beyond what the program's own
    // flag says.
    EXPECT_FALSE(other.GrabKey(VK_F12, MOD_CONTROL)) << "the combination is grabbed for the program";
}

TEST_F(HotkeyAcrossStartsTest, StaysOffWithoutSaveOnClosing)
{
    CloseWithTheHotkeyOnAndStart(false);
    EXPECT_FALSE(HotkeyRegistered);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form1->Clipmon->Active());
}

TEST_F(HotkeyAcrossStartsTest, ACombinationTakenMeanwhileIsToldOnce)
{
    x11test::OtherClient other;
    // `other` is declared before the call because its grab, taken between the two runs, must last
    // through the second start.
    CloseWithTheHotkeyOnAndStart(true, [&] { ASSERT_TRUE(other.GrabKey(VK_F12, MOD_CONTROL)); });
    ASSERT_TRUE(x11test::WaitUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes,
        std::vector<std::string> { "The hotkey Ctrl+F12 could not be registered again: another "
                                   "program holds it. Choose another one and press Set HOTKEY." });
    EXPECT_FALSE(HotkeyRegistered);
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clRed);

    // It stays off from now on: the next start says nothing.
    Form1->Show();
    Form1->Close();
    Stop();
    boxes.clear();
    Start();
    RestoreHotkeyWhenShown();
    ASSERT_TRUE(x11test::HandleEverythingQueued());
    EXPECT_TRUE(boxes.empty());
    other.UngrabKey(VK_F12, MOD_CONTROL);
}

TEST_F(RoundTripTest, CloseWithoutEverRegistering)
{
    // Closing with no hotkey on must hide the window without any message.
    Form1->Show();
    Form1->Close();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form1->Visible());
}
