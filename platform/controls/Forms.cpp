/*
 * Builds top-level windows that scroll their child controls, and the application object that runs
 * them. A form is a frame widget holding a client widget and two scroll bars; UpdateScrollBars
 * measures the visible children, places these parts and sets each bar's maximum. A bar's
 * valueChanged signal leads to ScrollBy, which moves the children themselves, so the next
 * measurement must add the scrolled position back. The application shows its main form, runs Qt's
 * event loop and then destroys what it owns; exceptions given to HandleException end in a message
 * box.
 */
#include "platform/controls/Forms.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <new>

// ---------------------------------------------------------------------------
// TControlScrollBar

int TControlScrollBar::Position() const
{
    return position_;
}

void TControlScrollBar::SetPosition(int value)
{
    // A bar that is not needed has maximum 0, so each request on it becomes 0. With a maximum of
    // 76, a request for 100 scrolls to 76. position_ itself changes in ScrollBy.
    value = std::clamp(value, 0, bar_->maximum());
    if (value != position_)
        bar_->setValue(value); // scrolls through valueChanged
}

bool TControlScrollBar::IsScrollBarVisible() const
{
    // isHidden tells whether the bar was hidden explicitly, so the answer also holds while the
    // form itself is not on screen.
    return !bar_->isHidden();
}

// ---------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner, new QWidget(nullptr, Qt::Window))
    , HorzScrollBar(*this, sbHorizontal)
    , VertScrollBar(*this, sbVertical)
{
    QWidget* frame = Widget();
    TControl::SetVisible(false);
    client_ = new QWidget(frame);
    client_->setMouseTracking(true);
    // WidgetEvent fills the whole client area on each paint, so Qt need not erase it first.
    client_->setAttribute(Qt::WA_OpaquePaintEvent);
    WatchWidget(client_);
    HorzScrollBar.bar_ = new QScrollBar(Qt::Horizontal, frame);
    VertScrollBar.bar_ = new QScrollBar(Qt::Vertical, frame);
    for (TControlScrollBar* bar : { &HorzScrollBar, &VertScrollBar }) {
        bar->bar_->hide();
        // A new QScrollBar ranges to 99; with 0 nothing can scroll until UpdateScrollBars finds
        // children that do not fit.
        bar->bar_->setRange(0, 0);
        QObject::connect(bar->bar_, &QScrollBar::valueChanged, frame,
            [this, bar](int value) { CallGuarded([&] { ScrollBy(*bar, value); }); });
    }
    // Comes last because the layout in UpdateScrollBars uses the client widget and both bars.
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm() = default;

QWidget* TForm::ClientWidget() const
{
    return client_;
}

// The bars are null while the constructor is still creating them, hence the checks. A 320 by 240
// form with a vertical bar 16 wide has a client area of 304 by 240.
TRect TForm::ClientRect() const
{
    int w = Width();
    int h = Height();
    if (VertScrollBar.bar_ != nullptr && !VertScrollBar.bar_->isHidden())
        w -= VertScrollBar.bar_->sizeHint().width();
    if (HorzScrollBar.bar_ != nullptr && !HorzScrollBar.bar_->isHidden())
        h -= HorzScrollBar.bar_->sizeHint().height();
    return Rect(0, 0, std::max(w, 0), std::max(h, 0));
}

void TForm::SetVisible(bool value)
{
    TControl::SetVisible(value);
    QWidget* frame = Widget();
    if (frame == nullptr)
        return;
    if (!value) {
        frame->hide();
        return;
    }
    // Centres on the first showing only, so a form hidden and shown again keeps its place. In an
    // available area of 1920 by 1040 at the origin, a 320 by 240 form goes to 800, 400.
    if (!shownOnce_ && position_ == poScreenCenter) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2,
                Width(), Height());
        }
    }
    shownOnce_ = true;
    frame->show();
    frame->raise();
    frame->activateWindow();
}

void TForm::SetBorderStyle(TFormBorderStyle value)
{
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    QWidget* frame = Widget();
    // Read before the flags change, since setWindowFlags hides the window; a form that was showing
    // is shown again at the end.
    const bool shown = frame->isVisible();
    Qt::WindowFlags flags = Qt::Window;
    if (value == bsDialog)
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    else if (value == bsNone)
        flags = Qt::Window | Qt::FramelessWindowHint;
    frame->setWindowFlags(flags);
    if (value == bsSingle || value == bsDialog)
        frame->setFixedSize(Width(), Height());
    else {
        // Lifts the limits that setFixedSize left, or the user could not resize the form after a
        // change from a fixed style.
        frame->setMinimumSize(0, 0);
        frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (shown)
        frame->show();
}

void TForm::SetAutoScroll(bool value)
{
    autoScroll_ = value;
    UpdateScrollBars();
}

void TForm::BoundsChanged(bool moved, bool sized)
{
    if (sized) {
        // The fixed size has to follow the new bounds, else the frame would be held at the old
        // one.
        if (borderStyle_ == bsSingle || borderStyle_ == bsDialog)
            Widget()->setFixedSize(Width(), Height());
        UpdateScrollBars();
    }
    TWinControl::BoundsChanged(moved, sized);
}

void TForm::ControlsChanged()
{
    UpdateScrollBars();
}

void TForm::UpdateScrollBars()
{
    // While ScrollBy is moving children one by one, some are at new and some at old places, and a
    // measurement would mix the two. client_ is null early in construction.
    if (scrolling_ || client_ == nullptr)
        return;
    QScrollBar* hbar = HorzScrollBar.bar_;
    QScrollBar* vbar = VertScrollBar.bar_;
    // The scrolled area's extent, in unscrolled coordinates.
    int hRange = 0;
    int vRange = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* c = Controls(i);
        if (!c->Visible())
            continue;
        // Adding the position undoes the scrolling: a control 100 wide, now at Left 10 after
        // scrolling by 50, reaches to 160.
        hRange = std::max(hRange, c->Left() + c->Width() + HorzScrollBar.position_);
        vRange = std::max(vRange, c->Top() + c->Height() + VertScrollBar.position_);
    }
    HorzScrollBar.range_ = hRange;
    VertScrollBar.range_ = vRange;
    const int barW = vbar->sizeHint().width();
    const int barH = hbar->sizeHint().height();
    bool hShown = false;
    bool vShown = false;
    // Example with bars 16 thick, a 320 by 240 form and children reaching 310 by 300: the first
    // pass shows only the vertical bar, which leaves 304 across, so the second pass shows the
    // horizontal one too.
    for (int pass = 0; pass < 2; ++pass) { // one bar takes room from the other
        hShown = autoScroll_ && hRange > Width() - (vShown ? barW : 0);
        vShown = autoScroll_ && vRange > Height() - (hShown ? barH : 0);
    }
    const int cw = std::max(Width() - (vShown ? barW : 0), 0);
    const int ch = std::max(Height() - (hShown ? barH : 0), 0);
    client_->setGeometry(0, 0, cw, ch);
    hbar->setGeometry(0, ch, cw, barH);
    vbar->setGeometry(cw, 0, barW, ch);
    hbar->setVisible(hShown);
    vbar->setVisible(vShown);
    hbar->setPageStep(std::max(cw, 1));
    vbar->setPageStep(std::max(ch, 1));
    // Shrinking the maximum below the value scrolls back through valueChanged.
    hbar->setMaximum(hShown ? std::max(hRange - cw, 0) : 0);
    // With a range of 300 and 224 visible the maximum is 76, where the lowest control ends at the
    // bottom edge. A hidden bar gets 0, which brings scrolled children back to their unscrolled
    // places.
    vbar->setMaximum(vShown ? std::max(vRange - ch, 0) : 0);
}

void TForm::ScrollBy(TControlScrollBar& bar, int value)
{
    // Children move against the bar: going from 0 to 30 gives -30, so they shift up or left by 30.
    const int delta = bar.position_ - value;
    bar.position_ = value;
    if (delta == 0)
        return;
    // Scrolling moves the child controls, as the platform does.
    scrolling_ = true;
    // The flag must be cleared on an error as well, or UpdateScrollBars would return early from
    // then on.
    try {
        for (int i = 0; i < ControlCount(); ++i) {
            TControl* c = Controls(i);
            if (bar.kind_ == sbHorizontal)
                c->SetBounds(c->Left() + delta, c->Top(), c->Width(), c->Height());
            else
                c->SetBounds(c->Left(), c->Top() + delta, c->Width(), c->Height());
        }
    } catch (...) {
        scrolling_ = false;
        throw;
    }
    scrolling_ = false;
}

void TForm::CMTextChanged(TMessage& Message)
{
    TWinControl::CMTextChanged(Message);
    if (Widget() != nullptr)
        Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

bool TForm::WidgetEvent(QWidget* target, QEvent* event)
{
    if (target == Widget() && event->type() == QEvent::Close) {
        // Ignoring the event keeps Qt from closing the window itself; Close hides it only if
        // CloseQuery agrees.
        event->ignore();
        Close();
        return true;
    }
    if (target == client_ && event->type() == QEvent::Paint) {
        QPainter painter(client_);
        const TColor rgb = ColorToRGB(Color());
        painter.fillRect(client_->rect(), QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
        return true;
    }
    return TWinControl::WidgetEvent(target, event);
}

bool TForm::CloseQuery()
{
    // Without a handler the form may close; a handler refuses by setting this to false.
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close()
{
    // Starts as false so that it still refuses when an exception leaves CloseQuery before the
    // assignment.
    bool canClose = false;
    CallGuarded([&] { canClose = CloseQuery(); }); // an error abandons the close
    if (!canClose)
        return;
    // Closing only hides the form; the object lives on and can be shown again.
    Hide();
    if (Application->MainForm() == this)
        Application->Terminate();
}

void TForm::DoCreate()
{
    CallGuarded([&] {
        if (OnCreate)
            OnCreate(this);
    });
}

// ---------------------------------------------------------------------------
// TApplication

namespace
{
// A global is built before main and so before any QApplication, which means its constructor must
// not create widgets.
TApplication theApplication(nullptr);
}

TApplication* Application = &theApplication;

TApplication::TApplication(TComponent* AOwner)
    : TComponent(AOwner)
{
}

TApplication::~TApplication()
{
    // Forms left at exit are widgets; they can go only while Qt still runs.
    if (QCoreApplication::instance() != nullptr)
        DestroyComponents();
}

void TApplication::Run()
{
    if (mainForm_ != nullptr && !terminated_) {
        mainForm_->Show();
        // Tested again because handlers run by Show may call Terminate, and a quit before exec
        // would not stop the loop from starting.
        if (!terminated_ && qApp != nullptr)
            qApp->exec();
    }
    DestroyComponents();
}

void TApplication::Terminate()
{
    // The flag covers a call made before the event loop runs, when quit alone has no effect.
    terminated_ = true;
    if (qApp != nullptr)
        qApp->quit();
}

void TApplication::ProcessMessages()
{
    if (qApp != nullptr)
        QCoreApplication::processEvents();
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // Keeps MainForm from pointing at a form that is being destroyed.
    if (Operation == TOperation::opRemove && AComponent == mainForm_)
        mainForm_ = nullptr;
}

void TApplication::HandleException(TObject*)
{
    try {
        // Rethrows the exception being handled so that the handlers below can sort it by type.
        // They are tried in order: bad_alloc must precede its base, std::exception. With no
        // exception active, this would end the program.
        throw;
    } catch (const EAbort&) {
        // silent by design
    } catch (const Exception& e) {
        ShowException(e.Message);
    } catch (const std::bad_alloc&) {
        ShowException(msg::OutOfMemory);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown error");
    }
}

std::string TApplication::ErrorBoxText(const std::string& message)
{
    std::string text = message;
    // "File not found" gains a full stop, while "Done." and "Stop!" stay as they are, but "Retry?"
    // becomes "Retry?." since "?" sorts after ".". The unsigned comparison makes bytes of
    // non-ASCII UTF-8 letters count as after "." too.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

void TApplication::ShowException(const std::string& message)
{
    std::string caption = title_;
    if (caption.empty() && QCoreApplication::instance() != nullptr)
        caption = QCoreApplication::applicationName().toStdString();
    // The text may carry names from a file: control characters are shown escaped.
    const std::string text = ErrorBoxText(EscapeControls(message));
    if (std::find(openErrorBoxes_.begin(), openErrorBoxes_.end(), text) != openErrorBoxes_.end())
        return;
    openErrorBoxes_.push_back(text);
    // Removes the entry on every way out, exceptions included. Boxes nest, so the last entry is
    // the one this call added.
    struct Closed {
        std::vector<std::string>& open;
        ~Closed() { open.pop_back(); }
    } closed { openErrorBoxes_ };
    // Also for a terminal the program was started from, as desktop programs do.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    MessageBox(text, caption, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    if (MessageBoxHook)
        return MessageBoxHook(text, caption, flags);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The icon is coded in the second hex digit: MB_OK | MB_ICONSTOP is 0x10 and gives the
    // critical icon.
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
        QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // never markup, whatever a file's name or text holds
    // The window manager draws the caption across the frame: a box sized to a
    // short text alone shows its caption cut ("Vell... mper").
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        // An extra row across all columns forces the minimum width; the layout takes ownership of
        // the spacer.
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    // OK is the only button, so dismissing the box in another way counts as OK too.
    return IDOK;
}
