// The hotkey round trip end to end: another application (the project's peer
// program, or KolourPaint) holds a picture and has the keyboard focus; a
// person presses the registered hotkey from another X client; the
// application ends up holding the stamped picture.
#include "AppFixture.h"
#include "KolourPaint.h"

#include "components/ClipNote.h"
#include "components/PicPanel.h"
#include "desktop/RoundTrip.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"
#include "support/HandStamp.h"
#include "x11/X11TestSupport.h"

#include <QImage>

#include <memory>
#include <string>

using namespace testing_support;

namespace
{

class RoundTripTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        x11test::Drain();
        PasteBackPending = false;
        Form2->PosGrp->SetItemIndex(4); // bottom right
        Form2->margin->SetValue(3);
        Form2->TrpGrp->SetItemIndex(1);
        Form2->alphaval->SetPosition(4);
        Form2->Cross->SetItemIndex(3);
    }
    void TearDown() override
    {
        UnregisterHotKey(Form1->Handle(), HotkeyId);
        PasteBackPending = false;
        AppTest::TearDown();
    }
};

// ---------------------------------------------------------------------------
// The stamp worked out by hand for the settings of the round-trip tests:
// position "Bottom right" with margin 3, transparency "Auto select color",
// merge value 4, "Vertical cross".

constexpr int kPanelWidth = 100; // the panel is larger than the watermark:
constexpr int kPanelHeight = 50; // its outer size places the watermark

QImage ExpectedStamp(const QImage& picture, const QImage& watermark)
{
    HandStampSettings settings;
    settings.Position = 4;
    settings.Margin = 3;
    settings.PanelWidth = kPanelWidth;
    settings.PanelHeight = kPanelHeight;
    settings.Key = watermark.pixel(0, 0);
    settings.Merge = 4;
    settings.VerticalCross = true;
    return HandStamp(picture, watermark, settings);
}

// ---------------------------------------------------------------------------
// The application the person works in.

class OtherApplication
{
public:
    virtual ~OtherApplication() = default;
    // Shows the picture file with the whole picture selected and has the
    // keyboard focus.
    virtual ::testing::AssertionResult Open(const std::string& file) = 0;
    // Waits until it has taken a paste; the picture it holds then (null when
    // no paste came).
    virtual QImage Pasted() = 0;
};

class PeerApplication : public OtherApplication
{
public:
    explicit PeerApplication(const TempDir& dir)
        : out_(dir.File("pasted.png"))
    {
    }
    ::testing::AssertionResult Open(const std::string& file) override
    {
        peer_ = x11test::StartPeer(file, out_);
        if (peer_->WaitForLine("ready") != "ready")
            return ::testing::AssertionFailure() << "the peer did not get the focus";
        return ::testing::AssertionSuccess();
    }
    QImage Pasted() override
    {
        if (peer_->WaitForLine("pasted", 15000).empty())
            return {};
        return QImage(QString::fromStdString(out_));
    }

private:
    std::string out_;
    std::unique_ptr<x11test::Process> peer_;
};

class KolourPaintApplication : public OtherApplication
{
public:
    KolourPaintApplication(const TempDir& dir, x11test::OtherClient& person)
        : dir_(dir)
        , person_(person)
    {
    }
    ::testing::AssertionResult Open(const std::string& file) override
    {
        paint_ = std::make_unique<KolourPaint>(file, dir_.File("home"));
        if (!paint_->WaitUntilFocused(person_))
            return ::testing::AssertionFailure() << "KolourPaint's window did not get the focus";
        if (!paint_->SelectAll(person_))
            return ::testing::AssertionFailure() << "Ctrl+A was not sent";
        return ::testing::AssertionSuccess();
    }
    QImage Pasted() override
    {
        if (!paint_->WaitUntilModified(person_))
            return {};
        return paint_->CopyPicture(person_);
    }

private:
    const TempDir& dir_;
    x11test::OtherClient& person_;
    std::unique_ptr<KolourPaint> paint_;
};

enum class Application { Peer, KolourPaint };

std::string NameOf(Application which)
{
    return which == Application::Peer ? "Peer" : "KolourPaint";
}

void PrintTo(Application which, std::ostream* out)
{
    *out << NameOf(which);
}

// The ways a person presses the hotkey.
const x11test::PressStyle kPressStyles[] = {
    { "Held100ms", 100, false, 40 },
    { "Held400ms", 400, false, 40 },
    { "CtrlReleasedFirst", 100, true, 40 },
    { "Burst", 0, false, 0 },
};

class HotkeyRoundTripTest : public RoundTripTest
{
protected:
    void SetUp() override
    {
        RoundTripTest::SetUp();
        Form2->Cross->SetItemIndex(2); // vertical
        watermark = HandMadeWatermark();
        ASSERT_TRUE(watermark.save(QString::fromStdString(dir.File("watermark.bmp")), "BMP"));
        TPicture loaded;
        loaded.LoadFromFile(dir.File("watermark.bmp"));
        Form1->PicPanel1->SetPicture(&loaded);
        // Resizing the panel frames it while the watermark is larger (the built-in one is).
        Form1->PicPanel1->SetBounds(80, 56, kPanelWidth, kPanelHeight);
        ASSERT_FALSE(Form1->PicPanel1->Frame());
    }

    std::unique_ptr<OtherApplication> Make(Application which)
    {
        if (which == Application::KolourPaint)
            return std::make_unique<KolourPaintApplication>(dir, person);
        return std::make_unique<PeerApplication>(dir);
    }

    // Opens a 321 x 241 picture in the application, registers the hotkey
    // from the options window, presses it as the steps say and checks what
    // the application pasted against the stamp worked out by hand.
    void RoundTrip(
        Application which, const std::vector<x11test::KeyStep>& press, const std::string& registered)
    {
        if (which == Application::KolourPaint && !HaveKolourPaint())
            GTEST_SKIP() << "KolourPaint or xdotool is not installed (scripts/install-deps.sh installs them)";
        const QImage source = x11test::OtherApplicationPicture(321, 241);
        const std::string file = dir.File("source.png");
        ASSERT_TRUE(source.save(QString::fromStdString(file), "PNG"));
        const std::unique_ptr<OtherApplication> application = Make(which);
        ASSERT_TRUE(application->Open(file));

        Form2->Button1Click(Form2);
        ASSERT_EQ(boxes.size(), 1u);
        ASSERT_EQ(boxes[0], "The hotkey " + registered + " has been registered!");
        x11test::ServerRecord record;
        ASSERT_TRUE(person.Press(press));

        const QImage pasted = application->Pasted();
        EXPECT_TRUE(SameRgb(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
        EXPECT_FALSE(PasteBackPending);
        // The application got the person's keys, then exactly Ctrl+C and
        // Ctrl+V: nothing of ours while the person's keys were down, and no
        // key of the person's in our shortcuts.
        const std::string ours
            = x11test::KeyTrace(x11test::CtrlTap('C')) + " " + x11test::KeyTrace(x11test::CtrlTap('V'));
        const std::string expected = x11test::KeyTrace(press) + " " + ours;
        EXPECT_EQ(x11test::KeyTrace(record.TakeAll()).substr(0, expected.size()), expected)
            << "the key events the server handled, +down -up by keycode";
    }

    x11test::OtherClient person;
    QImage watermark;
};

class PressStyleTest : public HotkeyRoundTripTest,
                       public ::testing::WithParamInterface<std::tuple<Application, x11test::PressStyle>>
{
};

TEST_P(PressStyleTest, PastesTheStampedPicture)
{
    const auto [which, style] = GetParam();
    RoundTrip(which, x11test::PersonChord({ VK_CONTROL }, VK_F12, style), "Ctrl+F12");
}

INSTANTIATE_TEST_SUITE_P(People, PressStyleTest,
    ::testing::Combine(
        ::testing::Values(Application::Peer, Application::KolourPaint), ::testing::ValuesIn(kPressStyles)),
    [](const ::testing::TestParamInfo<PressStyleTest::ParamType>& p) {
        return NameOf(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
    });

class ShiftCombinationTest : public HotkeyRoundTripTest, public ::testing::WithParamInterface<Application>
{
};

TEST_P(ShiftCombinationTest, CtrlShiftF12HeldAndReleased)
{
    Form2->HotKey1->SetHotKey(0x4000 | 0x2000 | VK_F12);
    RoundTrip(GetParam(), x11test::PersonChord({ VK_CONTROL, VK_SHIFT }, VK_F12, kPressStyles[0]),
        "Shift+Ctrl+F12");
}

INSTANTIATE_TEST_SUITE_P(People, ShiftCombinationTest,
    ::testing::Values(Application::Peer, Application::KolourPaint),
    [](const ::testing::TestParamInfo<Application>& p) { return NameOf(p.param); });

} // namespace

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
    EXPECT_EQ(boxes[0].rfind("The hotkey  has been ", 0), 0u) << boxes[0];
}

TEST_F(RoundTripTest, OtherHotkeyIdentifiersAreIgnored)
{
    SendMessageA(Form1->Handle(), WM_HOTKEY, HotkeyId + 1, 0);
    EXPECT_FALSE(PasteBackPending);
}

TEST_F(RoundTripTest, TextOnTheClipboardStampsTheCurrentPictureWhilePending)
{
    TPicture main;
    main.Bitmap() = SolidBitmap(300, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    Form1->Clipmon->SetActive(true);
    PasteBackPending = true;
    auto peer = x11test::StartPeer("", "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");
    peer->Send("copytext hello");
    ASSERT_EQ(peer->WaitForLine("copiedtext"), "copiedtext");
    ASSERT_TRUE(x11test::WaitUntil([] { return !PasteBackPending; }, 10000));
    // The picture was stamped (crosses drawn) and put on the clipboard.
    EXPECT_EQ(Form1->Image1->Picture().Bitmap().GetPixel(0, 0), clGray);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
}

TEST_F(RoundTripTest, RefusedStampLeavesTheRoundTripPending)
{
    Form1->PicPanel1->SetFrame(true); // the stamp command refuses while framed
    TPicture main;
    main.Bitmap() = SolidBitmap(300, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    PasteBackPending = true;
    Form1->Merge1->Click();
    EXPECT_TRUE(PasteBackPending);
}

TEST_F(RoundTripTest, CloseWithoutEverRegistering)
{
    Form1->Show();
    Form1->Close();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form1->Visible());
}
