// Round trips that get no picture back, with real applications from Debian
// pressed as a person presses: each ends within its time with one message,
// sends no Ctrl+V and leaves the person's clipboard as it was, and a later
// ordinary copy stays the person's own. The next round trip still works.
#include "RoundTripFixture.h"

#include "desktop/RoundTrip.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/Keyboard.h"
#include "support/HandStamp.h"

#include <QImage>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{

// FeatherPad, a Qt text editor: Ctrl+A selects all its text, Ctrl+C copies it.
OtherProgram FeatherPad(const std::string& file, const std::string& home)
{
    return OtherProgram("featherpad", "featherpad", { QString::fromStdString(file) }, home);
}

// mtPaint keeps what Ctrl+C copies to itself: the system clipboard never changes.
OtherProgram MtPaint(const std::string& file, const std::string& home)
{
    return OtherProgram("mtpaint", "mtpaint", { QString::fromStdString(file) }, home);
}

QByteArray ClipboardAs(const char* type)
{
    return x11test::RunToEnd("xclip", { "-selection", "clipboard", "-o", "-t", type });
}

// How often the key of a letter went down in what the server handled.
int LetterPresses(const std::vector<x11test::ServerEvent>& events, char letter)
{
    const unsigned keycode = x11::KeycodeOfVirtualKey(static_cast<unsigned>(letter));
    int n = 0;
    for (const x11test::ServerEvent& event : events)
        n += event.kind == x11test::ServerEvent::KeyDown && event.keycode == keycode;
    return n;
}

std::vector<x11test::KeyStep> HotkeyPress(int holdMs = 100)
{
    return x11test::PersonChord({ VK_CONTROL }, VK_F12, { "Held", holdMs, false, 40 });
}

class RoundTripEndsTest : public HotkeyRoundTripTest
{
protected:
    void SetUp() override
    {
        HotkeyRoundTripTest::SetUp();
        if (!HavePrograms({ "kolourpaint", "featherpad", "mtpaint", "xclip" }))
            GTEST_SKIP() << "KolourPaint, FeatherPad, mtPaint or xclip is missing (scripts/install-deps.sh "
                            "installs them)";
        text = dir.File("notes.txt");
        std::ofstream(text) << "words a person copies\n";
    }

    // Waits for the round trip's one message, past its time limit at the most.
    ::testing::AssertionResult EndsWithMessage(const char* message)
    {
        if (!x11test::WaitUntil([&] { return !boxes.empty(); }, kRoundTripAnswerMs + 10000))
            return ::testing::AssertionFailure() << "no message came";
        // Anything more would come with the events already queued.
        x11test::HandleEverythingQueued();
        if (boxes != std::vector<std::string> { message })
            return ::testing::AssertionFailure() << "messages: " << ::testing::PrintToString(boxes);
        if (PasteBackPending)
            return ::testing::AssertionFailure() << "the round trip is still pending";
        return ::testing::AssertionSuccess();
    }

    // The person selects all of FeatherPad's text and copies it; true once
    // FeatherPad owns the clipboard and this program has heard of it.
    bool CopyText(OtherProgram& pad)
    {
        const unsigned long before = person.ClipboardOwner();
        if (!pad.WaitUntilFocused(person) || !person.Press(x11test::CtrlTap('A'))
            || !person.Press(x11test::CtrlTap('C')))
            return false;
        return x11test::WaitUntil([&] { return person.ClipboardOwner() != before; })
            && x11test::HandleEverythingQueued();
    }

    void ExpectTheTextOnTheClipboard()
    {
        EXPECT_EQ(ClipboardAs("UTF8_STRING"), QByteArray("words a person copies\n"));
        EXPECT_FALSE(ClipboardAs("TARGETS").contains("image/")) << ClipboardAs("TARGETS").toStdString();
    }

    std::string text;
};

TEST_F(RoundTripEndsTest, NothingSelectedThenAnOrdinaryTextCopyStaysText)
{
    OtherProgram pad = FeatherPad(text, dir.File("pad-home"));
    KolourPaint paint(SaveSource(x11test::OtherApplicationPicture(64, 48)), dir.File("paint-home"));
    ASSERT_TRUE(paint.WaitUntilFocused(person)); // nothing selected
    RegisterHotkey();
    x11test::ServerRecord record;
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(person.Press(HotkeyPress()));
    EXPECT_TRUE(EndsWithMessage(kNoPictureMessage));

    // Five seconds after the press, the person copies text in an editor.
    x11test::WaitUntil(
        [&] { return std::chrono::steady_clock::now() - pressed > std::chrono::seconds(5); }, 10000);
    ASSERT_TRUE(CopyText(pad));
    ExpectTheTextOnTheClipboard();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Form1->Image1->Picture().HasGraphic());
    const std::vector<x11test::ServerEvent> events = record.TakeAll();
    EXPECT_EQ(LetterPresses(events, 'V'), 0) << "nothing is pasted anywhere";
    EXPECT_EQ(LetterPresses(events, 'C'), 2) << "our Ctrl+C, then the person's";
}

TEST_F(RoundTripEndsTest, TextSelectedEndsTheRoundTripAndKeepsTheText)
{
    OtherProgram pad = FeatherPad(text, dir.File("pad-home"));
    ASSERT_TRUE(pad.WaitUntilFocused(person));
    ASSERT_TRUE(person.Press(x11test::CtrlTap('A')));
    RegisterHotkey();
    x11test::ServerRecord record;
    ASSERT_TRUE(person.Press(HotkeyPress(400)));
    EXPECT_TRUE(EndsWithMessage(kNoPictureMessage));
    ExpectTheTextOnTheClipboard();
    EXPECT_FALSE(Form1->Image1->Picture().HasGraphic());
    EXPECT_EQ(LetterPresses(record.TakeAll(), 'V'), 0);
}

TEST_F(RoundTripEndsTest, AnApplicationThatCopiesNothingThenTheNextRoundTripWorks)
{
    const QImage source = x11test::OtherApplicationPicture(321, 241);
    const std::string file = SaveSource(source);
    {
        OtherProgram mtpaint = MtPaint(file, dir.File("mtpaint-home"));
        ASSERT_TRUE(mtpaint.WaitUntilFocused(person));
        ASSERT_TRUE(person.Press(x11test::CtrlTap('A')));
        RegisterHotkey();
        x11test::ServerRecord record;
        ASSERT_TRUE(person.Press(HotkeyPress()));
        EXPECT_TRUE(EndsWithMessage(kNoPictureMessage));
        EXPECT_EQ(LetterPresses(record.TakeAll(), 'V'), 0);
    }
    boxes.clear();
    const std::unique_ptr<OtherApplication> paint = MakeKolourPaint(dir, person);
    ASSERT_TRUE(paint->Open(file));
    PressAndCheck(*paint, source, HotkeyPress());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RoundTripEndsTest, TwoPressesApartStampOnce)
{
    const QImage source = x11test::OtherApplicationPicture(321, 241);
    KolourPaint paint(SaveSource(source), dir.File("paint-home"));
    ASSERT_TRUE(paint.WaitUntilFocused(person));
    ASSERT_TRUE(paint.SelectAll(person));
    RegisterHotkey();
    // The second press starts 0.3 s after the first.
    std::vector<x11test::KeyStep> presses = HotkeyPress();
    std::vector<x11test::KeyStep> second = HotkeyPress();
    int firstMs = 0;
    for (const x11test::KeyStep& step : presses)
        firstMs += step.pauseMs;
    second.front().pauseMs = 300 - firstMs;
    presses.insert(presses.end(), second.begin(), second.end());

    x11test::ServerRecord record;
    ASSERT_TRUE(person.Press(presses));
    ASSERT_TRUE(paint.WaitUntilModified(person));
    x11test::HandleEverythingQueued();
    const std::vector<x11test::ServerEvent> events = record.TakeAll();
    EXPECT_EQ(LetterPresses(events, 'C'), 1);
    EXPECT_EQ(LetterPresses(events, 'V'), 1);
    EXPECT_TRUE(boxes.empty());
    const QImage pasted = paint.CopyPicture(person);
    EXPECT_TRUE(SameRgb(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
}

} // namespace
