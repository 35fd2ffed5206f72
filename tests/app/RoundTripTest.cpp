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

constexpr int kMargin = 3;
constexpr int kMerge = 4;
constexpr int kPanelWidth = 100; // the panel is larger than the watermark:
constexpr int kPanelHeight = 50; // its outer size places the watermark

// 40 x 24, drawn by hand: the top-left pixel is white, so white is keyed
// out; the other corners are red, green and blue; inside a gradient with
// white dots, and one pixel one unit off white, which is mixed in.
QImage HandMadeWatermark()
{
    QImage image(40, 24, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x + y) % 5 == 0 ? qRgb(255, 255, 255) : qRgb(x * 6, 90, 250 - y * 10));
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(39, 0, qRgb(255, 0, 0));
    image.setPixel(0, 23, qRgb(0, 255, 0));
    image.setPixel(39, 23, qRgb(0, 0, 255));
    image.setPixel(20, 1, qRgb(255, 255, 254));
    return image;
}

QImage ExpectedStamp(const QImage& picture, const QImage& watermark)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB888);
    const int width = out.width(), height = out.height();
    // Bottom right: the panel's outer rectangle ends the margin away from the corner.
    const int column = width - (kPanelWidth + kMargin);
    const int row = height - (kMargin + kPanelHeight);
    const QRgb key = watermark.pixel(0, 0);
    // Each channel keeps 6 tenths of the picture and takes 4 of the
    // watermark, rounded down: (6 * 200 + 4 * 100) / 10 = 160.
    auto mix = [](int p, int w) { return ((10 - kMerge) * p + kMerge * w) / 10; };
    for (int y = 0; y < watermark.height(); ++y)
        for (int x = 0; x < watermark.width(); ++x) {
            const QRgb w = watermark.pixel(x, y);
            if (w == key)
                continue;
            const QRgb p = out.pixel(column + x, row + y);
            out.setPixel(column + x, row + y,
                qRgb(mix(qRed(p), qRed(w)), mix(qGreen(p), qGreen(w)), mix(qBlue(p), qBlue(w))));
        }
    // The vertical line at the half width rounded to the even neighbour
    // (321 / 2 = 160.5 gives 160, 323 / 2 = 161.5 gives 162), the horizontal
    // one at the half height rounded down; both grey, drawn over the blend.
    const int half = width / 2;
    const int crossX = width % 2 == 0 || half % 2 == 0 ? half : half + 1;
    const int crossY = height / 2;
    for (int y = 0; y < height; ++y)
        out.setPixel(crossX, y, qRgb(0x80, 0x80, 0x80));
    for (int x = 0; x < width; ++x)
        out.setPixel(x, crossY, qRgb(0x80, 0x80, 0x80));
    return out;
}

::testing::AssertionResult SameImage(const QImage& got, const QImage& want)
{
    if (got.isNull())
        return ::testing::AssertionFailure() << "no picture";
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.width() << " x " << got.height() << " instead of "
                                             << want.width() << " x " << want.height();
    int wrong = 0;
    std::string first;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is "
                    + QString::number(got.pixel(x, y) & 0xFFFFFF, 16).toStdString() + " instead of "
                    + QString::number(want.pixel(x, y) & 0xFFFFFF, 16).toStdString();
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, the first " << first;
}

TEST(HandStampTest, ReferenceFollowsTheWorkedValues)
{
    // The reference itself, on a 321 x 241 grey picture: the watermark's
    // top-left pixel lands at (218, 188), red over 200 gives (6*200+4*255)/10.
    QImage grey(321, 241, QImage::Format_RGB888);
    grey.fill(qRgb(200, 200, 200));
    const QImage stamped = ExpectedStamp(grey, HandMadeWatermark());
    EXPECT_EQ(stamped.pixel(218, 188) & 0xFFFFFF, qRgb(200, 200, 200) & 0xFFFFFF); // keyed out
    EXPECT_EQ(stamped.pixel(218 + 39, 188) & 0xFFFFFF, qRgb(222, 120, 120) & 0xFFFFFF);
    EXPECT_EQ(stamped.pixel(218 + 20, 189) & 0xFFFFFF, qRgb(222, 222, 221) & 0xFFFFFF); // one off white
    EXPECT_EQ(stamped.pixel(160, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(stamped.pixel(161, 1) & 0xFFFFFF, qRgb(200, 200, 200) & 0xFFFFFF);
    EXPECT_EQ(stamped.pixel(0, 120) & 0xFFFFFF, 0x808080u);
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
        EXPECT_TRUE(
            SameImage(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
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
