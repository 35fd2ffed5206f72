// The controls layer: the error box, message delivery through window
// handles, lifetime between owners and parents, cursors, clicks and keys,
// and the form's scroll bars.
#include "platform/controls/Controls.h"
#include "platform/controls/Forms.h"
#include "platform/core/Exception.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

// One recorded message box. The strings are copies, so an entry stays valid after the call that
// supplied them has returned.
struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Catches the application's message boxes instead of showing them.
class BoxCatcher
{
public:
    // The title is fixed here because the tests compare it with the caption of each box. The hook
    // keeps a pointer to this object, so the catcher must stay where it was built for as long as
    // the hook is set.
    BoxCatcher()
    {
        savedTitle_ = Application->Title();
        Application->SetTitle("Vellumstamper");
        Application->MessageBoxHook
            = [this](const std::string& text, const std::string& caption, unsigned flags) {
                  boxes.push_back({ text, caption, flags });
                  // Answering IDOK at once stands in for a user closing the box, so the code that
                  // asked for it carries on without waiting.
                  return IDOK;
              };
    }
    ~BoxCatcher()
    {
        // The hook goes before the members are destroyed, so no later box can write into a dead
        // list. This also removes a hook that a test has put in place of the catcher's own.
        Application->MessageBoxHook = nullptr;
        Application->SetTitle(savedTitle_);
    }
    std::vector<Box> boxes;

private:
    std::string savedTitle_;
};

// A windowed control that records what reaches its message handlers.
class Recorder : public TCustomControl
{
public:
    using TCustomControl::TCustomControl;
    std::vector<UINT> messages;
    int textChanges = 0;
    int sysCommands = 0;

protected:
    void WMMove(TMessage& m) override
    {
        // The number is noted before the inherited handler runs, so the list keeps the order of
        // arrival. The inherited call must stay, or the control would not process its own move.
        messages.push_back(m.Msg);
        TCustomControl::WMMove(m);
    }
    void WMSize(TMessage& m) override
    {
        messages.push_back(m.Msg);
        TCustomControl::WMSize(m);
    }
    void CMTextChanged(TMessage& m) override
    {
        ++textChanges;
        TCustomControl::CMTextChanged(m);
    }
};

// Returns a form that is really on screen, since the simulated mouse and key events need an
// exposed window. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<TForm> ShownForm(int width = 300, int height = 200)
{
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, width, height);
    form->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    return form;
}

} // namespace

TEST(ErrorBox, FullStopWhenTheLastCharacterSortsAfterThePoint)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The last byte is compared with '.', which is 0x2E. '5' is 0x35, so it gets a point; '!'
    // (0x21) and '-' (0x2D) are lower and get none. The last byte of the accented word is 0xA9: it
    // must count as 169, because as a signed char it would be -87 and sort before the point. Empty
    // text stays empty.
    const Case cases[] = {
        { "error 5", "error 5." }, { "Source bitmap too small", "Source bitmap too small." },
        { "Cannot open clipboard.", "Cannot open clipboard." }, { "Stop!", "Stop!" }, // '!' sorts before '.'
        { "a-b-", "a-b-" }, // '-' too
        { "path/", "path/." }, // '/' sorts after '.'
        { "", "" }, { "caf\xC3\xA9", "caf\xC3\xA9." }, // a non-ASCII last character sorts after
    };
    for (const Case& c : cases)
        EXPECT_EQ(TApplication::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBox, EveryErrorLeavingAHandlerIsShownAndTheProgramGoesOn)
{
    // Declared before the form, so it is destroyed after it and still catches a box raised while
    // the form is torn down.
    BoxCatcher catcher;
    auto form = ShownForm();
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(10, 10, 100, 50);
    int clicks = 0;
    // The first click throws the program's own exception type and the second a standard one that
    // carries no message of the program's. Both must be stopped before they reach Qt's event code.
    panel->OnClick = [&](TObject*) {
        if (++clicks == 1)
            throw Exception("Scan line index out of range");
        throw std::bad_alloc();
    };
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(clicks, 2);
    ASSERT_EQ(catcher.boxes.size(), 2u);
    EXPECT_EQ(catcher.boxes[0].text, "Scan line index out of range.");
    EXPECT_EQ(catcher.boxes[0].caption, "Vellumstamper");
    EXPECT_EQ(catcher.boxes[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(catcher.boxes[1].text, "Out of memory.");

    // A handler run by a message sent to the handle: the sender goes on too.
    panel->OnResize = [](TObject*) { throw Exception("error -3"); };
    // The width goes from 100 to 120, which runs the throwing OnResize inside this call. The error
    // has to be handled below SetWidth: the call returns normally and the new width stands.
    panel->SetWidth(120);
    EXPECT_EQ(panel->Width(), 120);
    ASSERT_EQ(catcher.boxes.size(), 3u);
    EXPECT_EQ(catcher.boxes[2].text, "error -3.");

    // The form still works after all this.
    panel->OnClick = [&](TObject*) { ++clicks; };
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 3);
}

TEST(ErrorBox, ErrorInCloseQueryAbandonsTheClose)
{
    BoxCatcher catcher;
    auto form = ShownForm();
    int asked = 0;
    // The handler throws before it touches its bool argument, so whatever value that held
    // beforehand must not let the close go through.
    form->OnCloseQuery = [&](TObject*, bool&) {
        ++asked;
        throw EFCreateError("Cannot create file \"x.wmk\". Permission denied");
    };
    // Closing the widget takes the path through Qt's close event, while the Close calls further
    // down enter from the form's side. Both must ask OnCloseQuery.
    form->Widget()->close(); // the close box
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form->Widget()->isVisible());
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, "Cannot create file \"x.wmk\". Permission denied.");

    bool allow = false;
    // The variable is captured by reference, so changing it between the two Close calls changes
    // the answer without a new handler. An accepted close hides the form but leaves the object
    // alive, which is why it can still be queried.
    form->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = allow; };
    form->Close();
    EXPECT_TRUE(form->Visible());
    allow = true;
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Widget()->isVisible());
}

TEST(ErrorBox, ErrorInOnCreateIsShownAndTheFormIsMade)
{
    BoxCatcher catcher;
    struct Failing : TForm {
        explicit Failing(TComponent* owner)
            : TForm(owner)
        {
            // Set in the constructor so that the handler is already in place when CreateForm fires
            // OnCreate.
            OnCreate = [](TObject*) { throw EReadError("Stream read error"); };
        }
    };
    // A separate application object starts without a main form, so the first form created becomes
    // it. It is given the global object's hook, and its boxes therefore land in the same catcher.
    TApplication app(nullptr);
    app.MessageBoxHook = Application->MessageBoxHook;
    Failing* form = nullptr;
    app.CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(app.MainForm(), form);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, "Stream read error.");
    // The form is deleted while the application still exists, which must then drop its main form
    // pointer instead of keeping a dangling one.
    delete form;
    EXPECT_EQ(app.MainForm(), nullptr);
}

TEST(Messages, HandleMessagesReachTheControlAndAHookSeesThem)
{
    auto form = std::make_unique<TForm>(nullptr);
    auto* control = new Recorder(form.get());
    control->SetParent(form.get());

    // Hook the handle as the clipboard monitor does, passing every message on.
    std::vector<TMessage> seen;
    // Captured by reference and filled in after the hook is installed. Each message reads the
    // value current at that moment, so it must be set before the first message arrives.
    WNDPROC previous = 0;
    const HWND handle = control->Handle();
    const WNDPROC hook = MakeObjectInstance([&](TMessage& m) {
        // Copied before the message is passed on, so the list holds it as it came in, without the
        // result of the old procedure.
        seen.push_back(m);
        m.Result = CallWindowProcA(previous, handle, m.Msg, m.WParam, m.LParam);
    });
    previous = static_cast<WNDPROC>(SetWindowLongA(handle, GWL_WNDPROC, hook));
    ASSERT_NE(previous, 0);
    EXPECT_EQ(GetWindowLongA(handle, GWL_WNDPROC), hook);

    control->SetBounds(-7, 12, 40, 30);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Msg, WM_MOVE);
    // WM_MOVE packs x into the low 16 bits and y into the high 16. Here x = -7 is stored as
    // 0xFFF9, which is 65529 unsigned; the cast to int16_t brings the sign back.
    EXPECT_EQ(static_cast<int16_t>(seen[0].LParam & 0xFFFF), -7);
    EXPECT_EQ(static_cast<int16_t>((seen[0].LParam >> 16) & 0xFFFF), 12);
    EXPECT_EQ(seen[1].Msg, WM_SIZE);
    EXPECT_EQ(control->messages, (std::vector<UINT> { WM_MOVE, WM_SIZE }));

    // Same bounds again: nothing moves, nothing is sent.
    control->SetBounds(-7, 12, 40, 30);
    EXPECT_EQ(seen.size(), 2u);

    // A caption change reaches the control's own handling, once per change.
    control->SetCaption("x");
    control->SetCaption("x");
    EXPECT_EQ(control->textChanges, 1);

    // Destroying the control sends WM_DESTROY through the hook, then the handle goes.
    delete control;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().Msg, WM_DESTROY);
    EXPECT_FALSE(IsWindow(handle));
    FreeObjectInstance(hook);
}

TEST(Messages, SystemMoveWithoutAPressedButtonReturnsAtOnce)
{
    auto form = ShownForm();
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(10, 10, 60, 40);
    // A precondition: with a button held down, the commands below could enter the move or size
    // loop and wait for the mouse.
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    for (WPARAM command : { SC_MOVE + 1, SC_SIZE + WMSZ_BOTTOMRIGHT })
        SendMessageA(panel->Handle(), WM_SYSCOMMAND, command, 0);
    EXPECT_EQ(panel->BoundsRect(), Bounds(10, 10, 60, 40));
}

TEST(Lifetime, OwnerAndParentMayGoInEitherOrder)
{
    // Owned and parented by the form: the form takes it along.
    {
        auto form = std::make_unique<TForm>(nullptr);
        auto* panel = new TPanel(form.get());
        panel->SetParent(form.get());
        EXPECT_EQ(form->ControlCount(), 1);
    }
    // Parented by a form but owned elsewhere: the form goes first and leaves it whole.
    {
        TComponent owner(nullptr);
        auto* panel = new TPanel(&owner);
        // A QPointer turns null when its widget is destroyed. Qt deletes child widgets along with
        // their parent, so the check below fails unless the form lets go of the panel's widget
        // before its own is destroyed.
        QPointer<QWidget> widget = panel->Widget();
        {
            auto form = std::make_unique<TForm>(nullptr);
            panel->SetParent(form.get());
        }
        EXPECT_EQ(panel->Parent(), nullptr);
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->parentWidget(), nullptr);
        panel->SetBounds(1, 2, 3, 4); // still usable
    }
    // The control goes first: its parent forgets it.
    {
        auto form = std::make_unique<TForm>(nullptr);
        // Without an owner nobody else frees this panel, so the test deletes it itself.
        auto* panel = new TPanel(nullptr);
        panel->SetParent(form.get());
        delete panel;
        EXPECT_EQ(form->ControlCount(), 0);
    }
}

TEST(Lifetime, AControlMayBeFreedByItsOwnHandler)
{
    auto form = ShownForm();
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 80, 40);
    QPointer<QWidget> widget = panel->Widget();
    // The panel dies inside its own click, so the code that called the handler must not touch it
    // afterwards. The lambda uses nothing but its argument, and nothing after the delete.
    panel->OnClick = [&](TObject* sender) { delete static_cast<TPanel*>(sender); };
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(form->ControlCount(), 0);
    // The control leaves the form at once, but its widget may go later. The check keeps running
    // the event loop until the widget is gone or the time is up.
    QTRY_VERIFY(widget.isNull());
}

TEST(Cursors, IdentifiersMapToQtShapes)
{
    EXPECT_EQ(CursorToQtShape(crDefault), std::nullopt);
    EXPECT_EQ(CursorToQtShape(crSizeAll), Qt::SizeAllCursor);
    // Qt names the diagonals by slant: the F shape runs from top left to bottom right, the B shape
    // from top right to bottom left.
    EXPECT_EQ(CursorToQtShape(crSizeNWSE), Qt::SizeFDiagCursor);
    EXPECT_EQ(CursorToQtShape(crSizeNESW), Qt::SizeBDiagCursor);
    EXPECT_EQ(CursorToQtShape(crSizeWE), Qt::SizeHorCursor);
    EXPECT_EQ(CursorToQtShape(crSizeNS), Qt::SizeVerCursor);

    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetCursor(crSizeNS);
    EXPECT_EQ(panel->Widget()->cursor().shape(), Qt::SizeVerCursor);
    panel->SetCursor(crDefault);
    // The shape alone would not show this: with the attribute cleared, the widget takes its
    // parent's cursor, which is what crDefault asks for.
    EXPECT_FALSE(panel->Widget()->testAttribute(Qt::WA_SetCursor));
}

TEST(Mouse, ClicksDoubleClicksAndButtons)
{
    auto form = ShownForm();
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(20, 20, 100, 60);
    std::vector<std::string> log;
    panel->OnClick = [&](TObject*) { log.push_back("click"); };
    panel->OnDblClick = [&](TObject*) { log.push_back("dblclick"); };
    panel->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        log.push_back("down " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + ","
            + std::to_string(y));
    };
    panel->OnMouseUp
        = [&](TObject*, TMouseButton b, TShiftState, int, int) { log.push_back("up " + std::to_string(b)); };
    int formPresses = 0;
    form->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++formPresses; };

    QTest::mouseClick(panel->Widget(), Qt::LeftButton, Qt::ShiftModifier, QPoint(7, 9));
    QTest::mouseClick(panel->Widget(), Qt::RightButton, {}, QPoint(7, 9));
    // A double click as Qt delivers it: the second press is followed by a
    // double-click event.
    const QPoint p(3, 4);
    // Sends one left-button event straight to the widget. The buttons argument is the state after
    // the event, hence none for a release.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, panel->Widget()->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(panel->Widget(), &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    const std::string shiftLeft = std::to_string(ssShift | ssLeft);
    const std::string right = std::to_string(ssRight);
    const std::string left = std::to_string(ssLeft);
    // Click and dblclick are logged before the matching up. The second press and the double-click
    // event that follows it give one down between them, not two.
    EXPECT_EQ(log,
        (std::vector<std::string> { "down 0 " + shiftLeft + " 7,9", "click", "up 0", // left: a click
            "down 1 " + right + " 7,9", "up 1", // right: none
            "down 0 " + left + " 3,4", "click", "up 0", // first of a double
            "down 0 " + left + " 3,4", "dblclick", "up 0" })); // no second click
    // Presses on the panel are the panel's, not the form's.
    EXPECT_EQ(formPresses, 0);
}

TEST(Keys, FormKeyDownGetsVirtualKeysAndShiftState)
{
    auto form = ShownForm();
    std::vector<std::pair<uint16_t, TShiftState>> keys;
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) {
        if (key < 0x10 || key > 0x12) // the modifier keys come as keys of their own
            keys.emplace_back(key, shift);
    };
    QTest::keyClick(form->Widget(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(form->Widget(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(form->Widget(), Qt::Key_F12);
    ASSERT_EQ(keys.size(), 3u);
    // Letters use the code of their capital, so C is 0x43 and V is 0x56 whatever the modifiers.
    // Function keys count up from F1 at 0x70, which makes F12 0x7B.
    EXPECT_EQ(keys[0], std::make_pair(uint16_t { 0x43 }, ssCtrl));
    EXPECT_EQ(keys[1], std::make_pair(uint16_t { 0x56 }, ssCtrl | ssShift));
    EXPECT_EQ(keys[2], std::make_pair(uint16_t { 0x7B }, TShiftState { 0 }));
}

TEST(Forms, ScrollBarsFollowTheChildrenAndMoveThem)
{
    auto form = ShownForm(200, 100);
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 150, 60);
    EXPECT_FALSE(form->HorzScrollBar.IsScrollBarVisible());
    EXPECT_EQ(form->ClientWidth(), 200);

    panel->SetBounds(0, 0, 600, 400);
    EXPECT_TRUE(form->HorzScrollBar.IsScrollBarVisible());
    EXPECT_TRUE(form->VertScrollBar.IsScrollBarVisible());
    EXPECT_EQ(form->HorzScrollBar.Range(), 600);
    // The vertical bar takes a strip of the 200 pixels. Its width depends on the style, so the
    // test asks for less than 200 and not for an exact number.
    EXPECT_LT(form->ClientWidth(), 200);

    // Scrolling moves the children, so their Left stays in client coordinates.
    std::vector<std::pair<int, int>> moves;
    panel->OnResize = [](TObject*) {};
    form->HorzScrollBar.SetPosition(50);
    EXPECT_EQ(form->HorzScrollBar.Position(), 50);
    EXPECT_EQ(panel->Left(), -50);
    // The furthest position is the range less the visible width. With a bar 15 pixels wide the
    // client width would be 185, the position 415 and the panel's Left -415.
    form->HorzScrollBar.SetPosition(100000); // clamped to the range
    EXPECT_EQ(form->HorzScrollBar.Position(), 600 - form->ClientWidth());
    EXPECT_EQ(panel->Left(), -(600 - form->ClientWidth()));

    // The content shrinks: the bar goes and the children come back.
    panel->SetBounds(panel->Left(), 0, 50, 50);
    EXPECT_FALSE(form->HorzScrollBar.IsScrollBarVisible());
    EXPECT_EQ(form->HorzScrollBar.Position(), 0);
    EXPECT_EQ(panel->Left(), 0);
}

TEST(ErrorBox, AnErrorWhoseBoxIsStillOpenOpensNoSecondBox)
{
    BoxCatcher catcher;
    // While the first box waits, the same error comes twice more and another
    // error once: only the other one gets a box of its own.
    Application->MessageBoxHook = [&](const std::string& text, const std::string& caption, unsigned flags) {
        catcher.boxes.push_back({ text, caption, flags });
        // The entry is added before this test, so the nested errors are raised from the first box
        // alone. The box for "error 7" finds two entries and raises nothing more. Until this hook
        // returns, the first box counts as open.
        if (catcher.boxes.size() == 1) {
            Application->ShowException("Cannot open clipboard");
            Application->ShowException("Cannot open clipboard");
            Application->ShowException("error 7");
        }
        return IDOK;
    };
    Application->ShowException("Cannot open clipboard");
    // Four errors were raised and two boxes opened: the two repeats were dropped, not queued for
    // later.
    ASSERT_EQ(catcher.boxes.size(), 2u);
    EXPECT_EQ(catcher.boxes[0].text, "Cannot open clipboard.");
    EXPECT_EQ(catcher.boxes[1].text, "error 7.");
    // Once closed, the same error shows again.
    Application->ShowException("Cannot open clipboard");
    EXPECT_EQ(catcher.boxes.size(), 3u);
}
