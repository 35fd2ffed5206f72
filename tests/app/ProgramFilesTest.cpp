// The real program under openbox, driven from outside as a person drives it:
// keys and mouse from other X clients, a drag from another program over
// XDND, files typed into its file dialogs. What it did is read back from the
// files it saved (pixels against the stamp worked out by hand, metadata
// through exiftool) and from the clipboard it copies to.
#include "DesktopSession.h"

#include "platform/core/VirtualKeys.h"
#include "support/HandStamp.h"
#include "support/TestImages.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;
using x11test::RunToEnd;
using x11test::WaitUntil;

namespace
{

// The options the program starts with ("Save on closing" brings them back):
// bottom right with no margin, nothing keyed out, the watermark laid on
// whole, no cross lines.
const char* const kOptions = "[Options]\n"
                             "Filter=0\nMerge=10\nColor=0\nPosition=4\nHotkey=Ctrl+F12\n"
                             "OpenAs=1\nMargin=0\nCross=0\n";

// The designed panel places the watermark: its outer size.
constexpr int kPanelWidth = 265, kPanelHeight = 65;

HandStampSettings StampSettings()
{
    HandStampSettings settings;
    settings.Position = 4;
    settings.PanelWidth = kPanelWidth;
    settings.PanelHeight = kPanelHeight;
    settings.Merge = 10;
    return settings;
}

QImage Solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

std::vector<x11test::KeyStep> Tap(unsigned vk)
{
    return { { vk, true, 40 }, { vk, false, 110 } };
}

bool HaveTools()
{
    for (const char* tool : { "openbox", "xdotool", "xclip", "exiftool" })
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

class ProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Openbox::StartForSuite(); }
    static void TearDownTestSuite() { Openbox::EndForSuite(); }

    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP()
                << "openbox, xdotool, xclip or exiftool is missing (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(Openbox::SuiteRunning()) << "openbox did not start";
        program = dir.File("vellumstamper");
        std::filesystem::copy_file(VS_BINARY_DIR "/app/vellumstamper", program);
        std::ofstream(dir.File("vellumstamper.ini")) << kOptions;
    }

    void TearDown() override
    {
        if (process) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    // Starts the program and gives its main window the keyboard focus.
    ::testing::AssertionResult Start(const QStringList& args)
    {
        process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(dir.File("")));
        process->setProcessEnvironment(environment);
        // Its error output is read: the texts of its error boxes go there too.
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->start(QString::fromStdString(program), args);
        if (!process->waitForStarted(5000))
            return ::testing::AssertionFailure() << "the program did not start";
        window = ClientWindowOf(process->processId());
        if (window == 0)
            return ::testing::AssertionFailure() << "its window never appeared";
        return Focus(window);
    }

    ::testing::AssertionResult Focus(WId target)
    {
        person.Focus(target);
        if (!WaitUntil([&] { return person.FocusWindow() == target; }))
            return ::testing::AssertionFailure() << "the window did not get the focus";
        return ::testing::AssertionSuccess();
    }

    // The program's windows that are shown (main window, dialogs, menus).
    std::vector<WId> ShownWindows()
    {
        const QByteArray found = RunToEnd(
            "xdotool", { "search", "--onlyvisible", "--pid", QString::number(process->processId()), "." });
        std::vector<WId> windows;
        for (const QByteArray& line : found.trimmed().split('\n'))
            if (!line.isEmpty())
                windows.push_back(line.toULong());
        return windows;
    }

    // Waits for a window of the program's other than those shown now to appear.
    WId NewWindowAfter(const std::vector<WId>& before)
    {
        WId found = 0;
        WaitUntil([&] {
            for (WId w : ShownWindows())
                if (std::find(before.begin(), before.end(), w) == before.end())
                    found = w;
            return found != 0;
        });
        return found;
    }

    // A point of the main window's client area, relative to its window.
    void Click(int button, int x, int y)
    {
        RunToEnd("xdotool",
            { "mousemove", "--window", QString::number(window), QString::number(x), QString::number(y),
                "sleep", "0.15", "mousedown", QString::number(button), "sleep", "0.12", "mouseup",
                QString::number(button) });
    }

    // Right-clicks the main picture and chooses the menu's item `steps`
    // items up from its end (1 "Save picture as…", 4 "SET WATERMARK") or,
    // negative, down from its start (-2 "Resize watermark").
    ::testing::AssertionResult ChooseFromMenu(int steps)
    {
        const std::vector<WId> before = ShownWindows();
        Click(3, 20, 20);
        if (NewWindowAfter(before) == 0)
            return ::testing::AssertionFailure() << "the popup menu did not open";
        const unsigned key = steps > 0 ? VK_UP : VK_DOWN;
        for (int i = 0; i < std::abs(steps); ++i)
            if (!person.Press(Tap(key)))
                return ::testing::AssertionFailure() << "a key was not sent";
        if (!person.Press(Tap(VK_RETURN)))
            return ::testing::AssertionFailure() << "Return was not sent";
        return ::testing::AssertionSuccess();
    }

    // Ctrl+O or Ctrl+S, then the file's name typed into the dialog and Return.
    ::testing::AssertionResult FileDialog(char letter, const std::string& file)
    {
        const std::vector<WId> before = ShownWindows();
        if (!person.Press(x11test::CtrlTap(letter)))
            return ::testing::AssertionFailure() << "Ctrl+" << letter << " was not sent";
        const WId dialog = NewWindowAfter(before);
        if (dialog == 0)
            return ::testing::AssertionFailure() << "no file dialog opened";
        const ::testing::AssertionResult focused = Focus(dialog);
        if (!focused)
            return focused;
        RunToEnd("xdotool", { "type", "--delay", "30", QString::fromStdString(file) });
        person.Press(Tap(VK_RETURN));
        if (!WaitUntil([&] { return !Contains(ShownWindows(), dialog); }))
            return ::testing::AssertionFailure() << "the dialog stayed open";
        return Focus(window);
    }

    // Copies the main picture (Ctrl+C in the window) and reads it back from the clipboard.
    QImage CopiedPicture()
    {
        person.OwnClipboardSilently();
        const unsigned long before = person.ClipboardOwner();
        person.Press(x11test::CtrlTap('C'));
        if (!WaitUntil([&] { return person.ClipboardOwner() != 0 && person.ClipboardOwner() != before; }))
            return {};
        return QImage::fromData(
            RunToEnd("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" }), "PNG")
            .convertToFormat(QImage::Format_RGB888);
    }

    // Waits for the program's error box; the text it printed for it.
    std::string MessageText()
    {
        if (NewWindowAfter({ window }) == 0)
            return "(no box came)";
        WaitUntil([&] {
            process->waitForReadyRead(50);
            errors += process->readAllStandardError().toStdString();
            return errors.find("Vellumstamper: ") != std::string::npos && errors.back() == '\n';
        });
        return errors;
    }

    static bool Contains(const std::vector<WId>& windows, WId w)
    {
        return std::find(windows.begin(), windows.end(), w) != windows.end();
    }

    std::string SavePng(const QImage& image, const char* name)
    {
        const std::string file = dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
        return file;
    }

    TempDir dir;
    std::string program;
    std::unique_ptr<QProcess> process;
    WId window = 0;
    std::string errors;
    x11test::OtherClient person;
};

TEST_F(ProgramTest, OpenStampAndSaveKeepTheFilesMetadata)
{
    const QImage photo = x11test::OtherApplicationPicture(320, 200);
    const std::string in = SavePng(photo, "photo.png");
    RunToEnd("exiftool",
        { "-q", "-overwrite_original", "-XMP-dc:Creator=A Person", "-XMP-dc:Description=Harbour at dawn",
            QString::fromStdString(in) });
    const QStringList tags { "-s", "-s", "-s", "-XMP-dc:Creator", "-XMP-dc:Description" };
    ASSERT_EQ(RunToEnd("exiftool", tags + QStringList { QString::fromStdString(in) }),
        QByteArray("A Person\nHarbour at dawn\n"));
    const QImage logo = HandMadeWatermark();
    ASSERT_TRUE(Start({ "--watermark", QString::fromStdString(SavePng(logo, "logo.png")) }));

    ASSERT_TRUE(FileDialog('O', in));
    ASSERT_TRUE(ChooseFromMenu(4)); // SET WATERMARK
    const std::string out = dir.File("stamped.png");
    ASSERT_TRUE(FileDialog('S', out));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(out); }));

    QImage saved(QString::fromStdString(out));
    EXPECT_TRUE(
        SameRgb(saved.convertToFormat(QImage::Format_RGB888), HandStamp(photo, logo, StampSettings())));
    EXPECT_EQ(RunToEnd("exiftool", tags + QStringList { QString::fromStdString(out) }),
        QByteArray("A Person\nHarbour at dawn\n"));
}

TEST_F(ProgramTest, DroppedFilesBecomeThePictureAndTheWatermark)
{
    const QImage photo = x11test::OtherApplicationPicture(320, 200);
    const QImage logo = HandMadeWatermark();
    ASSERT_TRUE(Start({}));
    const QString geometry
        = QString::fromUtf8(RunToEnd("xdotool", { "getwindowgeometry", QString::number(window) }));
    const QStringList position = geometry.section("Position: ", 1).section(' ', 0, 0).split(',');
    ASSERT_EQ(position.size(), 2) << geometry.toStdString();
    const int left = position[0].toInt(), top = position[1].toInt();

    // Drags from another program onto points of the main window.
    x11test::Process source(VS_BINARY_DIR "/tests/helpers/dragsource/dragsource", {}, true);
    ASSERT_FALSE(source.WaitForLine("ready").empty()) << "the drag source did not come up";
    auto drag = [&](const char* kind, const std::string& file, int x, int y) {
        source.Send(std::string(kind) + " " + file);
        if (source.WaitForLine("set").empty())
            return std::string("the drag source did not take the file");
        // As a hand drags: away from the press in small steps (the drag
        // starts), across, and a rest over the target before letting go.
        const QString tx = QString::number(left + x), ty = QString::number(top + y);
        RunToEnd("xdotool",
            { "mousemove", "80", "60", "sleep", "0.2", "mousedown", "1", "sleep", "0.15", "mousemove", "90",
                "65", "sleep", "0.1", "mousemove", "110", "75", "sleep", "0.15", "mousemove",
                QString::number(left + x - 30), QString::number(top + y - 20), "sleep", "0.15", "mousemove",
                QString::number(left + x - 10), QString::number(top + y - 5), "sleep", "0.15", "mousemove",
                tx, ty, "sleep", "0.3", "mouseup", "1" });
        return source.WaitForLine("dragged", 10000);
    };
    EXPECT_EQ(drag("file", SavePng(photo, "photo.png"), 20, 20), "dragged copy");
    // The panel stands at (80, 56) in its designed place.
    EXPECT_EQ(drag("image", SavePng(logo, "logo.png"), 150, 90), "dragged copy");
    ASSERT_TRUE(Focus(window));
    ASSERT_TRUE(ChooseFromMenu(4)); // SET WATERMARK
    EXPECT_TRUE(SameRgb(CopiedPicture(), HandStamp(photo, logo, StampSettings())));
}

TEST_F(ProgramTest, ADamagedLogoIsToldOnceWithItsName)
{
    const std::string bad = dir.File("logo.png");
    std::ofstream(bad, std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(40, 'x');
    ASSERT_TRUE(Start({ "--watermark", QString::fromStdString(bad) }));
    const std::string text = MessageText();
    EXPECT_NE(
        text.find("Vellumstamper: \"" + bad + "\" cannot be loaded as the watermark: "), std::string::npos)
        << text;
    // The person closes it: the main window is all that is left.
    const std::vector<WId> shown = ShownWindows();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_TRUE(Focus(shown[0] == window ? shown[1] : shown[0]));
    person.Press(Tap(VK_RETURN));
    EXPECT_TRUE(WaitUntil([&] { return ShownWindows() == std::vector<WId> { window }; }))
        << "one message, and no other";
    errors += process->readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromStdString(errors).count("Vellumstamper: "), 1) << errors;
}

TEST_F(ProgramTest, ResizeWatermarkClearsTheFrameAndSetThenStamps)
{
    // Larger than the panel: it comes in framed, and SET WATERMARK refuses.
    const QRgb colour = qRgb(200, 30, 40);
    const QImage photo = x11test::OtherApplicationPicture(320, 200);
    ASSERT_TRUE(Start({ "--watermark", QString::fromStdString(SavePng(Solid(300, 100, colour), "big.png")),
        QString::fromStdString(SavePng(photo, "photo.png")) }));
    ASSERT_TRUE(ChooseFromMenu(4));
    EXPECT_TRUE(SameRgb(CopiedPicture(), photo.convertToFormat(QImage::Format_RGB888)));

    ASSERT_TRUE(ChooseFromMenu(-2)); // Resize watermark
    ASSERT_TRUE(ChooseFromMenu(4));
    const QImage stamped = CopiedPicture();
    ASSERT_FALSE(stamped.isNull());
    // The resampled watermark lies in the panel's place at the bottom right:
    // red where the picture has every colour (the resampler's own values
    // are not this test's business).
    const int x = photo.width() - kPanelWidth, y = photo.height() - kPanelHeight;
    for (const QPoint p : { QPoint(x + 10, y + 10), QPoint(photo.width() - 10, photo.height() - 10) }) {
        const QRgb got = stamped.pixel(p);
        EXPECT_TRUE(qRed(got) > qGreen(got) + 50 && qRed(got) > qBlue(got) + 50) << std::hex << got;
    }
    EXPECT_EQ(stamped.pixel(x - 1, y - 1), photo.pixel(x - 1, y - 1));
}

} // namespace
