/*
 * Drives the program through a hotkey round trip and compares what comes back with a stamp
 * computed separately. The fixtures set the options window and the watermark, ExpectedStamp
 * repeats those settings for HandStamp, and RoundTrip opens a picture in the peer or KolourPaint,
 * registers the hotkey, presses it and checks the paste. Both applications sit behind
 * OtherApplication, so the checks are the same for either. Open has to succeed before Pasted is
 * called, because it creates the process that Pasted talks to.
 */
#include "RoundTripFixture.h"

#include "components/PicPanel.h"
#include "desktop/RoundTrip.h"
#include "platform/x11/Hotkeys.h"
#include "support/HandStamp.h"

using namespace testing_support;

void RoundTripTest::SetUp()
{
    AppTest::SetUp();
    x11test::Drain();
    EndRoundTrip();
    Form2->PosGrp->SetItemIndex(4); // bottom right
    Form2->margin->SetValue(3);
    Form2->TrpGrp->SetItemIndex(1);
    Form2->alphaval->SetPosition(4);
    Form2->Cross->SetItemIndex(3);
}

void RoundTripTest::TearDown()
{
    // Runs even when the test registered nothing. The hotkey is taken off without the options
    // window's button, so the flag is cleared by hand.
    UnregisterHotKey(Form1->Handle(), HotkeyId);
    HotkeyRegistered = false;
    EndRoundTrip();
    AppTest::TearDown();
}

// The values repeat what the fixtures set in the options window, so a change there needs the same
// change here. VerticalCross matches index 2 of Cross, which HotkeyRoundTripTest sets over the 3
// of RoundTripTest. The key is the watermark's top left pixel.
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

namespace
{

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
        // An empty answer after up to 15 seconds gives a null picture. The file is read only once
        // the peer has said "pasted".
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
        // The focus comes first: Ctrl+A goes to whichever window has it.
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

} // namespace

std::unique_ptr<OtherApplication> MakeKolourPaint(const TempDir& dir, x11test::OtherClient& person)
{
    return std::make_unique<KolourPaintApplication>(dir, person);
}

std::string NameOf(AppKind which)
{
    return which == AppKind::Peer ? "Peer" : "KolourPaint";
}

void PrintTo(AppKind which, std::ostream* out)
{
    *out << NameOf(which);
}

void HotkeyRoundTripTest::SetUp()
{
    RoundTripTest::SetUp();
    Form2->Cross->SetItemIndex(2); // vertical
    // The panel loads the watermark through a BMP file, while the member keeps the pixels for
    // ExpectedStamp to use later.
    watermark = HandMadeWatermark();
    ASSERT_TRUE(watermark.save(QString::fromStdString(dir.File("watermark.bmp")), "BMP"));
    TPicture loaded;
    loaded.LoadFromFile(dir.File("watermark.bmp"));
    Form1->PicPanel1->SetPicture(&loaded);
    // Resizing the panel frames it while the watermark is larger (the built-in one is).
    Form1->PicPanel1->SetBounds(80, 56, kPanelWidth, kPanelHeight);
    ASSERT_FALSE(Form1->PicPanel1->Frame());
}

std::unique_ptr<OtherApplication> HotkeyRoundTripTest::Make(AppKind which)
{
    if (which == AppKind::KolourPaint)
        return MakeKolourPaint(dir, person);
    return std::make_unique<PeerApplication>(dir);
}

void HotkeyRoundTripTest::RegisterHotkey(const std::string& registered)
{
    // Old messages are dropped first, so the single message counted here comes from the button.
    // The list is emptied again so that later checks do not see it.
    boxes.clear();
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0], "The hotkey " + registered + " has been registered!");
    boxes.clear();
}

void HotkeyRoundTripTest::RoundTrip(
    AppKind which, const std::vector<x11test::KeyStep>& press, const std::string& registered)
{
    if (which == AppKind::KolourPaint && !HaveKolourPaint())
        GTEST_SKIP() << "KolourPaint or xdotool is not installed (scripts/install-deps.sh installs them)";
    const QImage source = x11test::OtherApplicationPicture(321, 241);
    const std::unique_ptr<OtherApplication> application = Make(which);
    ASSERT_TRUE(application->Open(SaveSource(source)));
    RegisterHotkey(registered);
    PressAndCheck(*application, source, press);
}

std::string HotkeyRoundTripTest::SaveSource(const QImage& source)
{
    const std::string file = dir.File("source.png");
    EXPECT_TRUE(source.save(QString::fromStdString(file), "PNG"));
    return file;
}

void HotkeyRoundTripTest::PressAndCheck(
    OtherApplication& application, const QImage& source, const std::vector<x11test::KeyStep>& press)
{
    // Recording starts before the first key, or the trace would lack the person's own presses.
    x11test::ServerRecord record;
    ASSERT_TRUE(person.Press(press));

    const QImage pasted = application.Pasted();
    EXPECT_TRUE(SameRgb(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
    EXPECT_FALSE(PasteBackPending);
    // The application got the person's keys, then exactly Ctrl+C and
    // Ctrl+V: nothing of ours while the person's keys were down, and no
    // key of the person's in our shortcuts.
    const std::string ours
        = x11test::KeyTrace(x11test::CtrlTap('C')) + " " + x11test::KeyTrace(x11test::CtrlTap('V'));
    const std::string expected = x11test::KeyTrace(press) + " " + ours;
    // Only the start of the trace is compared: events after our Ctrl+V do not matter, while a
    // stray key before or between the expected ones shifts the text and fails.
    EXPECT_EQ(x11test::KeyTrace(record.TakeAll()).substr(0, expected.size()), expected)
        << "the key events the server handled, +down -up by keycode";
}
