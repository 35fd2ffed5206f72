// The hotkey round trip on a Wayland desktop: a headless sway, KolourPaint
// as a native Wayland application with the focus, the hotkey bound through
// sway's IPC and pressed on a virtual keyboard as a person presses it; the
// program reaches the application through its own Wayland connection (its
// windows stay on X).
#include "RoundTripFixture.h"
#include "Sway.h"

#include "app/Program.h"
#include "components/ClipNote.h"
#include "desktop/RoundTrip.h"
#include "support/HandStamp.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>

using namespace testing_support;

namespace
{

// KolourPaint is a Qt 5 program: it needs Qt 5's Wayland plugin to run as a Wayland client.
bool HaveQt5Wayland()
{
    const QDir lib("/usr/lib");
    for (const QString& arch : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFile::exists(lib.filePath(arch + "/qt5/plugins/platforms/libqwayland-generic.so")))
            return true;
    return false;
}

class WaylandRoundTripTest : public HotkeyRoundTripTest
{
protected:
    void SetUp() override
    {
        HotkeyRoundTripTest::SetUp();
        sway = Sway::Shared();
        if (sway == nullptr)
            GTEST_SKIP() << Sway::WhyNot();
        if (!HaveKolourPaint() || !HaveQt5Wayland())
            GTEST_SKIP() << "KolourPaint or Qt 5's Wayland plugin (qtwayland5) is not installed "
                            "(scripts/install-deps.sh installs them)";
        sway->BecomeClient();
        StartDesktopPaths();
    }
    void TearDown() override
    {
        EndDesktopPaths();
        HotkeyRegistered = false;
        if (paint_) {
            paint_->kill();
            paint_->waitForFinished(5000);
        }
        for (const char* name : { "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_RUNTIME_DIR" })
            qunsetenv(name);
        HotkeyRoundTripTest::TearDown();
    }

    // KolourPaint on the picture, focused, with the whole picture selected.
    ::testing::AssertionResult OpenInKolourPaint(const QImage& source)
    {
        QProcessEnvironment environment = sway->ClientEnvironment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("HOME", QString::fromStdString(dir.File("home")));
        paint_ = std::make_unique<QProcess>();
        paint_->setProcessEnvironment(environment);
        paint_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        paint_->start("kolourpaint", { QString::fromStdString(SaveSource(source)) });
        if (!x11test::WaitUntil([&] { return IsKolourPaint(sway->FocusedWindow()); }, 30000))
            return ::testing::AssertionFailure() << "KolourPaint's window did not get the focus";
        // Keys typed while it still draws its first picture can come to
        // nothing: it is ready once a copy of its whole picture arrives.
        if (!CopyWhole())
            return ::testing::AssertionFailure() << "KolourPaint did not copy its picture";
        return ::testing::AssertionSuccess();
    }

    // What KolourPaint holds once a paste has marked it modified; null when none came.
    QImage Pasted()
    {
        if (!x11test::WaitUntil(
                [&] {
                    const QJsonObject window = sway->FocusedWindow();
                    return IsKolourPaint(window) && window.value("name").toString().contains(" * ");
                },
                20000))
            return {};
        if (!CopyWhole())
            return {};
        return QImage::fromData(WlPaste({ "--type", "image/png" }), "PNG");
    }

    // Ctrl+A, Ctrl+C; whether KolourPaint's own offer (not the stamped one
    // we leave there) then holds the clipboard, emptied first.
    bool CopyWhole()
    {
        WlCopyClear();
        return sway->Type(CtrlTap("a")) && sway->Type(CtrlTap("c"))
            && x11test::WaitUntil(
                [&] { return WlPaste({ "--list-types" }).contains("application/x-qt-image"); }, 10000);
    }

    void PressAndCheck(const QImage& source, const QStringList& press)
    {
        ASSERT_TRUE(sway->Type(press));
        const QImage pasted = Pasted();
        EXPECT_TRUE(SameRgb(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
        EXPECT_FALSE(PasteBackPending);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    }

    static bool IsKolourPaint(const QJsonObject& window)
    {
        return window.value("app_id").toString().contains("kolourpaint");
    }
    // Ctrl + a letter, its key held 100 ms.
    static QStringList CtrlTap(const QString& letter)
    {
        return { "-M", "ctrl", "-P", letter, "-s", "100", "-p", letter, "-m", "ctrl" };
    }
    QByteArray WlPaste(const QStringList& args) const
    {
        QProcess paste;
        paste.setProcessEnvironment(sway->ClientEnvironment());
        paste.start("wl-paste", args);
        x11test::WaitUntil([&] { return paste.state() == QProcess::NotRunning; }, 10000);
        return paste.readAllStandardOutput();
    }

    void WlCopyClear() const
    {
        QProcess copy;
        copy.setProcessEnvironment(sway->ClientEnvironment());
        copy.start("wl-copy", { "--clear" });
        x11test::WaitUntil([&] { return copy.state() == QProcess::NotRunning; }, 10000);
    }

    Sway* sway = nullptr;
    std::unique_ptr<QProcess> paint_;
};

struct WaylandPress {
    const char* name;
    QStringList keys; // wtype's arguments
};

void PrintTo(const WaylandPress& press, std::ostream* out)
{
    *out << press.name;
}

const WaylandPress kWaylandPresses[] = {
    { "Held100ms", { "-M", "ctrl", "-P", "F12", "-s", "100", "-p", "F12", "-m", "ctrl" } },
    { "Held400ms", { "-M", "ctrl", "-P", "F12", "-s", "400", "-p", "F12", "-m", "ctrl" } },
    { "CtrlReleasedFirst",
        { "-M", "ctrl", "-P", "F12", "-s", "100", "-m", "ctrl", "-s", "40", "-p", "F12" } },
};

class WaylandPressTest : public WaylandRoundTripTest, public ::testing::WithParamInterface<WaylandPress>
{
};

TEST_P(WaylandPressTest, PastesTheStampedPictureIntoANativeApplication)
{
    const QImage source = x11test::OtherApplicationPicture(321, 241);
    ASSERT_TRUE(OpenInKolourPaint(source));
    RegisterHotkey("Ctrl+F12");
    PressAndCheck(source, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Sway, WaylandPressTest, ::testing::ValuesIn(kWaylandPresses),
    [](const ::testing::TestParamInfo<WaylandPress>& p) { return std::string(p.param.name); });

} // namespace

TEST_F(WaylandRoundTripTest, TheTriggerCommandDoesTheRoundTrip)
{
    const QImage source = x11test::OtherApplicationPicture(321, 241);
    ASSERT_TRUE(OpenInKolourPaint(source));
    QProcess trigger;
    trigger.setProcessEnvironment(sway->ClientEnvironment());
    trigger.start(VS_BINARY_DIR "/app/vellumstamper", { "--round-trip" });
    ASSERT_TRUE(x11test::WaitUntil([&] { return trigger.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(trigger.exitCode(), 0);
    const QImage pasted = Pasted();
    EXPECT_TRUE(SameRgb(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
}

TEST_F(WaylandRoundTripTest, SetHotkeyTwiceBindsThenLeavesNothingBound)
{
    // As a run that ended without removing its binding left it.
    ASSERT_TRUE(sway->Command("bindsym --no-repeat Ctrl+F12 nop vellumstamper-hotkey-pressed"));
    RegisterHotkey("Ctrl+F12");
    boxes.clear();
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes, std::vector<std::string> { "The hotkey Ctrl+F12 has been unregistered!" });
    // sway refuses to remove a binding that is not there.
    EXPECT_FALSE(sway->Command("unbindsym Ctrl+F12"));
    EXPECT_FALSE(sway->Command("unbindsym --release Ctrl+F12"));
}

TEST_F(WaylandRoundTripTest, WithoutTheCompositorsIpcSetHotkeyTellsHowToBindByHand)
{
    EndDesktopPaths();
    qunsetenv("SWAYSOCK"); // a Wayland desktop that lets no program bind keys
    StartDesktopPaths();
    Form2->Button1Click(Form2);
    EXPECT_EQ(boxes,
        std::vector<std::string> {
            "This desktop lets no program register a hotkey: bind the command "
            "\"vellumstamper --round-trip\" to Ctrl+F12 in its keyboard shortcut settings." });
    EXPECT_FALSE(HotkeyRegistered);
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clRed);
}

namespace
{

// What another application copies: its type and bytes.
struct CopiedAnswer {
    const char* name;
    const char* type;
    QByteArray bytes;
    std::string message;
};

void PrintTo(const CopiedAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class WaylandAnswerTest : public WaylandRoundTripTest, public ::testing::WithParamInterface<CopiedAnswer>
{
};

TEST_P(WaylandAnswerTest, EndsWithOneMessageAndLeavesTheCopyAsItIs)
{
    const CopiedAnswer& answer = GetParam();
    const std::string file = dir.File("copied");
    {
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(answer.bytes);
    }
    Form1->Clipmon->SetActive(true);
    PasteBackPending = true;
    QProcess copy;
    copy.setProcessEnvironment(sway->ClientEnvironment());
    copy.setStandardInputFile(QString::fromStdString(file));
    copy.start("wl-copy", { "--foreground", "--type", answer.type });
    ASSERT_TRUE(x11test::WaitUntil([&] { return !boxes.empty(); }, kRoundTripAnswerMs + 10000));
    EXPECT_EQ(boxes, std::vector<std::string> { answer.message });
    EXPECT_FALSE(PasteBackPending);
    EXPECT_EQ(WlPaste({ "--no-newline", "--type", answer.type }), answer.bytes);
    copy.kill();
    copy.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Sway, WaylandAnswerTest,
    ::testing::Values(CopiedAnswer { "Text", "text/plain", "words a person copies", kNoPictureMessage },
        CopiedAnswer { "TooLarge", "image/bmp", QByteArray::fromStdString(BmpHeaderOnly(70000, 2)),
            std::string(kUnreadablePicturePrefix) + "Image is too large (70000 x 2)" },
        CopiedAnswer { "Damaged", "image/png", QByteArray("\x89PNG\r\n\x1a\n broken", 16),
            std::string(kUnreadablePicturePrefix) + "Bitmap image is not valid." }),
    [](const ::testing::TestParamInfo<CopiedAnswer>& p) { return std::string(p.param.name); });

} // namespace
