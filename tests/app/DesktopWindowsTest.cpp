// The windows as the X server and a window manager (openbox) see them: the
// captions as _NET_WM_NAME, the options window and the message boxes as
// fixed dialogs with a close button only, read back by xprop; every caption
// wide enough for its text; and the program's own command line.
#include "AppFixture.h"
#include "DesktopSession.h"
#include "x11/X11TestSupport.h"

#include "components/PicPanel.h"
#include "persist/persistit.h"
#include "platform/graphics/Canvas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTimer>

#include <filesystem>

using x11test::RunToEnd;
using x11test::WaitUntil;

namespace
{

bool Has(const std::vector<std::string>& items, const std::string& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Motif hints: flags, functions, decorations (the bits of MwmUtil.h).
constexpr unsigned kHintFunctions = 1, kHintDecorations = 2;
constexpr unsigned kFuncAll = 1, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
constexpr unsigned kDecorAll = 1, kDecorMinimize = 32, kDecorMaximize = 64;

// What the X server holds of one top-level window once openbox manages it.
struct TFrame {
    std::string Name;
    std::string Type;
    std::vector<std::string> Actions;
    std::vector<std::string> State;
    std::vector<unsigned> Motif;
};

TFrame ReadFrame(WId window)
{
    TFrame frame;
    // openbox lists the allowed actions once it manages the window.
    EXPECT_TRUE(WaitUntil([&] { return !Property(window, "_NET_WM_ALLOWED_ACTIONS").empty(); }, 10000));
    frame.Name = Property(window, "_NET_WM_NAME");
    frame.Type = Property(window, "_NET_WM_WINDOW_TYPE");
    frame.Actions = Items(Property(window, "_NET_WM_ALLOWED_ACTIONS"));
    frame.State = Items(Property(window, "_NET_WM_STATE"));
    for (const std::string& value : Items(Property(window, "_MOTIF_WM_HINTS")))
        frame.Motif.push_back(static_cast<unsigned>(std::stoul(value, nullptr, 16)));
    return frame;
}

// A dialog frame: fixed size, a close button, no minimise or maximise button.
// What the program asks for is in the Motif hints; openbox then allows
// moving and closing, neither resizing nor maximising. (openbox lets every
// dialog be minimised and made full screen whatever its hints say, so those
// two actions stay in its list.)
void ExpectDialogFrame(const TFrame& frame)
{
    EXPECT_EQ(Items(frame.Type).at(0), "_NET_WM_WINDOW_TYPE_DIALOG") << frame.Type;
    EXPECT_TRUE(Has(frame.Actions, "_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(Has(frame.Actions, "_NET_WM_ACTION_MOVE"));
    for (const char* refused :
        { "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE" })
        EXPECT_FALSE(Has(frame.Actions, refused)) << refused;
    ASSERT_GE(frame.Motif.size(), 3u);
    EXPECT_EQ(frame.Motif[0] & (kHintFunctions | kHintDecorations), kHintFunctions | kHintDecorations);
    EXPECT_EQ(frame.Motif[1] & (kFuncAll | kFuncMinimize | kFuncMaximize | kFuncClose), kFuncClose);
    EXPECT_EQ(frame.Motif[2] & (kDecorAll | kDecorMinimize | kDecorMaximize), 0u);
}

class DesktopTest : public AppTest
{
protected:
    static void SetUpTestSuite() { Openbox::StartForSuite(); }
    static void TearDownTestSuite() { Openbox::EndForSuite(); }
    void SetUp() override
    {
        ASSERT_TRUE(Openbox::SuiteRunning()) << "openbox did not start (scripts/install-deps.sh installs it)";
        AppTest::SetUp();
    }
};

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

TEST_F(DesktopTest, OptionsWindowIsADialogOnTopWithItsCaption)
{
    Form1->Show();
    Form1->Options1->Click();
    const TFrame frame = ReadFrame(Form2->Widget()->winId());
    EXPECT_EQ(frame.Name, Quoted("Vellumstamper Options"));
    ExpectDialogFrame(frame);
    EXPECT_TRUE(Has(frame.State, "_NET_WM_STATE_ABOVE"));
}

TEST_F(DesktopTest, MessageBoxIsADialogWithTheProgramsTitle)
{
    Form1->Show();
    app->MessageBoxHook = nullptr;
    TFrame frame;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        WaitUntil([&] { return (box = QApplication::activeModalWidget()) != nullptr; });
        if (box == nullptr)
            return;
        frame = ReadFrame(box->winId());
        // Wide enough for its caption and the frame's buttons beside it.
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance("Vellumstamper") + 100);
        box->close();
    });
    app->ShowException("Source bitmap too small");
    EXPECT_EQ(frame.Name, Quoted("Vellumstamper"));
    ExpectDialogFrame(frame);
}

TEST_F(DesktopTest, TheProgramsCaptionsAreExactlyItsOwn)
{
    // The real program, with its files in this test's folder, opening a
    // watermark file whose panel stands at (100, 40).
    const std::string program = dir.File("vellumstamper");
    std::filesystem::copy_file(VS_BINARY_DIR "/app/vellumstamper", program);
    Form1->PicPanel1->SetBounds(100, 40, 265, 65);
    const std::string wmk = dir.File("moved.wmk");
    Tpersistit(wmk, *Form1->PicPanel1).SavePanel();

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program), { QString::fromStdString(wmk) });
    ASSERT_TRUE(process.waitForStarted(5000));
    const WId window = ClientWindowOf(process.processId());
    const bool found = window != 0;
    std::string name;
    if (found)
        WaitUntil(
            [&] { return (name = Property(window, "_NET_WM_NAME")) == Quoted("Vellumstamper (100, 40) "); });
    process.terminate();
    process.waitForFinished(5000);
    ASSERT_TRUE(found) << "the program's window never appeared";
    EXPECT_EQ(name, Quoted("Vellumstamper (100, 40) "));
}

TEST_F(DesktopTest, EveryCaptionFitsItsControl)
{
    Form1->Show();
    Form2->Show();
    Form2->SetSelectedColor(0x00FFFFFF); // the longest caption the panel shows
    int checked = 0;
    for (QWidget* window : { Form1->Widget(), Form2->Widget() }) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            const QFontMetrics metrics(w->font());
            QString text;
            QRect room;
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                // Where the style draws the button's text.
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const bool push = qobject_cast<QPushButton*>(w) != nullptr;
                const bool radio = w->inherits("QRadioButton");
                const QStyle::SubElement element = push ? QStyle::SE_PushButtonContents
                    : radio                             ? QStyle::SE_RadioButtonContents
                                                        : QStyle::SE_CheckBoxContents;
                text = button->text();
                room = button->style()->subElementRect(element, &option, button);
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                room = label->contentsRect();
            } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                // From where the style starts the title to the frame's right corner.
                QStyleOptionGroupBox option;
                option.initFrom(group);
                option.text = group->title();
                option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                option.textAlignment = group->alignment();
                const QRect title = group->style()->subControlRect(
                    QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
                text = group->title();
                room = QRect(title.left(), title.top(), group->width() - 2 * title.left(), title.height());
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                if (combo->lineEdit() == nullptr)
                    continue;
                for (int i = 0; i < combo->count(); ++i)
                    if (metrics.horizontalAdvance(combo->itemText(i)) > metrics.horizontalAdvance(text))
                        text = combo->itemText(i);
                room = combo->lineEdit()->geometry();
            } else {
                continue;
            }
            if (text.isEmpty())
                continue;
            ++checked;
            EXPECT_LE(metrics.horizontalAdvance(text), room.width())
                << "\"" << text.toStdString() << "\" in " << w->metaObject()->className() << " of width "
                << w->width();
            EXPECT_LE(metrics.height(), std::max(room.height(), w->height())) << text.toStdString();
        }
    }
    // The panel draws its caption itself, inside its one-pixel border.
    TPanel& panel = *Form2->Panel2;
    const QFontMetrics panelMetrics(panel.Font().ToQFont());
    EXPECT_LE(
        panelMetrics.horizontalAdvance(QString::fromStdString(panel.Caption())), panel.ClientWidth() - 2);
    // Five labels, 13 radio buttons, 3 buttons, a check box, 4 group boxes, the filter list.
    EXPECT_GE(checked, 27);
}

TEST(ProgramCommandLine, HelpAndVersionPrintAndExitWithoutAWindow)
{
    struct Case {
        QStringList args;
        int status;
        const char* output; // the start of standard output, or of standard error for a bad usage
    };
    const Case cases[] = {
        { { "--help" }, 0, "Usage: vellumstamper [--watermark FILE] [PICTURE]" },
        { { "-h" }, 0, "Usage: vellumstamper" },
        { { "--version" }, 0, "vellumstamper 0." },
        { { "photo.png", "-V" }, 0, "vellumstamper 0." },
        { { "--bogus" }, 2, "vellumstamper: unknown option '--bogus'" },
    };
    for (const Case& c : cases) {
        QProcess process;
        // No display: reaching the window would end with status 1.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        process.start(VS_BINARY_DIR "/app/vellumstamper", c.args);
        ASSERT_TRUE(process.waitForFinished(10000));
        const QByteArray out
            = c.status == 0 ? process.readAllStandardOutput() : process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(out.startsWith(c.output)) << out.toStdString();
    }
}

TEST_F(AppTest, EmptyMainPictureShowsTheWindowsColour)
{
    Form1->Show();
    const QImage shown = Form1->Widget()->grab().toImage();
    const TColor face = ColorToRGB(clBtnFace);
    const QColor expected(GetRValue(face), GetGValue(face), GetBValue(face));
    // Inside the 105 x 105 image control at the top left, clear of the panel at (80, 56).
    for (const QPoint p : { QPoint(2, 2), QPoint(50, 50), QPoint(70, 100) })
        EXPECT_EQ(shown.pixelColor(p), expected) << p.x() << "," << p.y();
}
