/*
 * Ties each control to a Qt widget: an event filter carries the widget's events into
 * DispatchWidgetEvent and WidgetEvent, which turn them into handler methods and On... callbacks.
 * Bounds are held twice, in bounds_ and in the widget's geometry, and a change from either side
 * ends in BoundsChanged. Windowed controls add a handle whose messages run through MainWndProc and
 * WndProc, and a nested event loop that moves or sizes the control while a button is held. A
 * callback may destroy the control it belongs to, so several paths keep a copy of the shared
 * alive_ flag and test it before touching members again.
 */
#include "platform/controls/Controls.h"

#include "platform/controls/Forms.h"
#include "platform/core/VirtualKeys.h"
#include "platform/graphics/Bitmap.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

// Routes the events of a control's widgets to the control.
class TControlEventFilter : public QObject
{
public:
    // Stores just the address, since the control is still under construction when it creates its
    // filter.
    explicit TControlEventFilter(TControl& control)
        : control_(&control)
    {
    }
    // Returning true ends the event here, and the widget does not see it; false lets Qt deliver it
    // as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The null test matters after Detach, because the filter can outlive its control until a
        // deferred deletion runs. The type test makes the cast below valid.
        if (control_ == nullptr || !watched->isWidgetType())
            return false;
        return control_->DispatchWidgetEvent(static_cast<QWidget*>(watched), event);
    }
    // The control is gone; events that still arrive pass through.
    void Detach() { control_ = nullptr; }

private:
    // Not owned; null once Detach has run.
    TControl* control_;
};

namespace
{

// Packs two coordinates into one message parameter, 16 bits each. The masks keep a negative low
// part from filling the high half: low -5 and high 20 give 0xFFFB and 0x00140000, together
// 0x0014FFFB.
LPARAM MakeLParam(int low, int high)
{
    return static_cast<LPARAM>(
        (static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}

TMouseButton ButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return mbLeft;
    }
}

// Where the pointer was at the press on a control that is still held, on
// the screen: the origin of a move or size loop that the press starts.
std::optional<QPoint> lastPressPosition;

// Widget coordinates, rounded to whole pixels: 10.6 becomes 11.
TPoint PointOf(const QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    return { p.x(), p.y() };
}

} // namespace

// An empty result means that Qt has no shape for the value; ApplyCursor then removes the widget's
// own cursor.
std::optional<Qt::CursorShape> CursorToQtShape(TCursor cursor)
{
    switch (cursor) {
    case crNone:
        return Qt::BlankCursor;
    case crArrow:
        return Qt::ArrowCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crDrag:
        return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo:
        return Qt::ForbiddenCursor;
    case crHSplit:
        return Qt::SplitHCursor;
    case crVSplit:
        return Qt::SplitVCursor;
    case crMultiDrag:
        return Qt::DragCopyCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crHelp:
        return Qt::WhatsThisCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    default:
        return std::nullopt;
    }
}

// Gives 0 for a key without a code, and TWinControl::WidgetEvent then skips KeyDown. Qt's letter
// constants are the capital letters whether or not Shift is down, so one range covers both cases.
uint16_t QtKeyToVirtualKey(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<uint16_t>(qtKey); // the same codes
    // Both sets of function keys are numbered without gaps, so the distance from F1 carries over:
    // F5 becomes VK_F1 + 4.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
    struct Entry {
        int qt;
        uint16_t vk;
    };
    // Several Qt keys can share a code: Qt reports Shift+Tab as Key_Backtab, and the keypad's
    // Enter has its own constant. Punctuation is listed by the character the key gives without
    // Shift.
    static constexpr Entry table[] = {
        { Qt::Key_Backspace, VK_BACK },
        { Qt::Key_Tab, VK_TAB },
        { Qt::Key_Backtab, VK_TAB },
        { Qt::Key_Return, VK_RETURN },
        { Qt::Key_Enter, VK_RETURN },
        { Qt::Key_Shift, VK_SHIFT },
        { Qt::Key_Control, VK_CONTROL },
        { Qt::Key_Alt, VK_MENU },
        { Qt::Key_Pause, VK_PAUSE },
        { Qt::Key_CapsLock, VK_CAPITAL },
        { Qt::Key_Escape, VK_ESCAPE },
        { Qt::Key_Space, VK_SPACE },
        { Qt::Key_PageUp, VK_PRIOR },
        { Qt::Key_PageDown, VK_NEXT },
        { Qt::Key_End, VK_END },
        { Qt::Key_Home, VK_HOME },
        { Qt::Key_Left, VK_LEFT },
        { Qt::Key_Up, VK_UP },
        { Qt::Key_Right, VK_RIGHT },
        { Qt::Key_Down, VK_DOWN },
        { Qt::Key_Print, VK_SNAPSHOT },
        { Qt::Key_Insert, VK_INSERT },
        { Qt::Key_Delete, VK_DELETE },
        { Qt::Key_Meta, VK_LWIN },
        { Qt::Key_Menu, VK_APPS },
        { Qt::Key_NumLock, VK_NUMLOCK },
        { Qt::Key_ScrollLock, VK_SCROLL },
        { Qt::Key_Semicolon, VK_OEM_1 },
        { Qt::Key_Equal, VK_OEM_PLUS },
        { Qt::Key_Comma, VK_OEM_COMMA },
        { Qt::Key_Minus, VK_OEM_MINUS },
        { Qt::Key_Period, VK_OEM_PERIOD },
        { Qt::Key_Slash, VK_OEM_2 },
        { Qt::Key_QuoteLeft, VK_OEM_3 },
        { Qt::Key_BracketLeft, VK_OEM_4 },
        { Qt::Key_Backslash, VK_OEM_5 },
        { Qt::Key_BracketRight, VK_OEM_6 },
        { Qt::Key_Apostrophe, VK_OEM_7 },
    };
    for (const Entry& e : table)
        if (e.qt == qtKey)
            return e.vk;
    return 0;
}

// Modifiers and held buttons end up in one bit set. Qt leaves the button just released out of
// buttons(), so a left press reports ssLeft but its release does not.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// Ends an explicit grab by a widget of this application; without one it does nothing.
void ReleaseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

// For callbacks run from inside Qt's event delivery, which exceptions must not unwind through.
// Whatever fn throws goes to the application's handler, without a sender.
void CallGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        Application->HandleException(nullptr);
    }
}

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner)
    : TControl(AOwner, new QWidget)
{
}

// Takes the widget over: the destructor deletes it unless it is already gone.
TControl::TControl(TComponent* AOwner, QWidget* widget)
    : TComponent(AOwner)
    , widget_(widget)
    , filter_(std::make_unique<TControlEventFilter>(*this))
{
    // Closing the widget must not delete it, as its lifetime belongs to the control.
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking Qt sends moves only while a button is held, and MouseMove would miss a
    // pointer that merely passes over.
    widget_->setMouseTracking(true);
    widget_->installEventFilter(filter_.get());
    widget_->setGeometry(0, 0, 0, 0);
}

// The order counts. alive_ turns false early, so callers further up the stack that hold a copy
// stop using the control. The parent drops it from its list next, and the filter is detached
// before the widget goes, because deleting a widget can still send events that would reach a
// half-destroyed control.
TControl::~TControl()
{
    // Whoever holds on to this control hears of its end while it is whole.
    NotifyRemoval();
    *alive_ = false;
    if (parent_ != nullptr)
        parent_->RemoveControl(this);
    parent_ = nullptr;
    static_cast<TControlEventFilter*>(filter_.get())->Detach();
    if (widget_) {
        widget_->removeEventFilter(filter_.get());
        if (dispatchDepth_ > 0) {
            // Destroyed from inside one of its own widget's events: Qt still
            // works on that widget, so it goes once the event is over.
            widget_->hide();
            // Cut loose from its parent, the widget survives until its deferred deletion even if
            // the parent widget is deleted first.
            widget_->setParent(nullptr);
            widget_->deleteLater();
        } else {
            delete widget_.data();
        }
    }
    // The filter's own eventFilter is still on the stack here, so the unique_ptr gives it up and
    // the event loop deletes it later.
    if (dispatchDepth_ > 0)
        static_cast<QObject*>(filter_.release())->deleteLater();
}

QWidget* TControl::Widget() const
{
    return widget_.data();
}

QWidget* TControl::ClientWidget() const
{
    return widget_.data();
}

// The entry point for events from the filter. dispatchDepth_ counts the dispatches in progress,
// nested ones included, which tells the destructor whether Qt is still working on the widget. An
// exception goes to the application's handler and the event counts as consumed.
bool TControl::DispatchWidgetEvent(QWidget* target, QEvent* event)
{
    // This copy keeps the flag readable after the control itself has been destroyed.
    std::shared_ptr<bool> alive = alive_;
    ++dispatchDepth_;
    bool consumed = false;
    try {
        consumed = WidgetEvent(target, event);
    } catch (...) {
        Application->HandleException(this);
        consumed = true;
    }
    // dispatchDepth_ is a member, so it may be touched only if the control survived the event.
    if (*alive)
        --dispatchDepth_;
    return consumed;
}

// Returns true when the event must not reach the widget. Owner-painted controls consume their
// mouse presses, moves and releases; for others the widget still gets them and acts natively.
bool TControl::WidgetEvent(QWidget* target, QEvent* event)
{
    const bool own = (controlStyle_ & csOwnerPaint) != 0;
    // The geometry has already changed when Qt sends these, so bounds_ only has to catch up. The
    // widget still handles the event itself.
    if (target == widget_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        SyncBoundsFromWidget();
        return false;
    }
    if (target == widget_ && event->type() == QEvent::Paint && own) {
        PaintWidget(target);
        return true;
    }
    // The handlers below expect client coordinates, so events of the outer widget or of other
    // watched widgets pass by.
    if (target != ClientWidget())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const TPoint p = PointOf(me);
        const TMouseButton button = ButtonOf(me->button());
        // Armed before MouseDown runs, so that a move or size loop started by the handler can
        // still cancel the click.
        if (button == mbLeft && (controlStyle_ & csClickEvents))
            clicked_ = true;
        // Recorded before MouseDown as well, since a handler may start the loop that reads it.
        // Screen coordinates stay valid while the control moves.
        lastPressPosition = me->globalPosition().toPoint();
        MouseDown(button, ShiftStateOf(me->modifiers(), me->buttons()), p.X, p.Y);
        return own;
    }
    case QEvent::MouseButtonDblClick: {
        // Qt delivers the second press of a double click first, then this.
        // As on the platform, its release makes no second click.
        auto* me = static_cast<QMouseEvent*>(event);
        if (ButtonOf(me->button()) == mbLeft && (controlStyle_ & csDoubleClicks)) {
            clicked_ = false;
            DblClick();
        }
        return own;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        lastPressPosition.reset();
        const TPoint p = PointOf(me);
        const TMouseButton button = ButtonOf(me->button());
        std::shared_ptr<bool> alive = alive_;
        if (button == mbLeft && clicked_) {
            // Disarmed before Click runs, because a handler may open an event loop of its own and
            // must not find the click still pending.
            clicked_ = false;
            // A press that is dragged off the control and released outside makes no click, though
            // MouseUp still follows.
            if (PtInRect(ClientRect(), p))
                Click();
            // The click handler may have destroyed the control, and MouseUp would then work on
            // freed memory.
            if (!*alive)
                return true;
        }
        MouseUp(button, ShiftStateOf(me->modifiers(), me->buttons()), p.X, p.Y);
        return own;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const TPoint p = PointOf(me);
        MouseMove(ShiftStateOf(me->modifiers(), me->buttons()), p.X, p.Y);
        return own;
    }
    case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(event);
        bool handled = false;
        std::shared_ptr<bool> alive = alive_;
        // The callback comes first and gets client coordinates; by setting handled it keeps the
        // control's own menu, which opens at screen coordinates, from showing.
        if (OnContextPopup)
            OnContextPopup(this, { ce->pos().x(), ce->pos().y() }, handled);
        if (!*alive)
            return true;
        if (!handled && popupMenu_ != nullptr) {
            popupMenu_->Popup(ce->globalPos().x(), ce->globalPos().y());
            handled = true;
        }
        // Not handled: the parent gets its turn (its own popup menu).
        if (handled)
            ce->accept();
        return handled;
    }
    default:
        return false;
    }
}

// Sends a further widget's events through the same filter. They arrive in WidgetEvent with that
// widget as target.
void TControl::WatchWidget(QWidget* widget)
{
    widget->installEventFilter(filter_.get());
}

// Paints into the control's bitmap first and then copies the result to the widget in one step, so
// half-drawn states do not show.
void TControl::PaintWidget(QWidget* target)
{
    TBitmap& buffer = PaintToBuffer();
    QPainter painter(target);
    if (buffer.Width() > 0 && buffer.Height() > 0) {
        // Wraps the bitmap's memory without copying it, so the buffer must stay unchanged until
        // the image is drawn. The row length is passed because rows may be padded, and the format
        // has to match the pf24bit chosen in Canvas.
        const QImage view(
            buffer.ScanLine(0), buffer.Width(), buffer.Height(), buffer.BytesPerRow(), QImage::Format_BGR888);
        painter.drawImage(0, 0, view);
    }
}

// The bitmap is created on first use and then kept for later paints.
TCanvas& TControl::Canvas()
{
    if (!buffer_) {
        buffer_ = std::make_unique<TBitmap>();
        buffer_->SetPixelFormat(pf24bit);
    }
    return buffer_->Canvas();
}

// Fits the buffer to the client area and resets font, brush colour and pen before Paint, so
// settings left from the previous paint do not carry over.
TBitmap& TControl::PaintToBuffer()
{
    TCanvas& canvas = Canvas();
    buffer_->SetSize(std::max(ClientWidth(), 0), std::max(ClientHeight(), 0));
    canvas.Font = font_;
    canvas.Brush.Color = color_;
    canvas.Pen = TPen {};
    Paint();
    return *buffer_;
}

TRect TControl::ClientRect() const
{
    return Rect(0, 0, Width(), Height());
}

// Keeps the difference between outer and client width: with a width of 200 and a client width of
// 190, asking for 100 sets the width to 110.
void TControl::SetClientWidth(int value)
{
    SetWidth(Width() - ClientWidth() + value);
}

void TControl::SetClientHeight(int value)
{
    SetHeight(Height() - ClientHeight() + value);
}

// Without a client widget the point comes back unchanged.
TPoint TControl::ClientToScreen(TPoint point) const
{
    QWidget* client = ClientWidget();
    if (client == nullptr)
        return point;
    const QPoint p = client->mapToGlobal(QPoint(point.X, point.Y));
    return { p.x(), p.y() };
}

TPoint TControl::ScreenToClient(TPoint point) const
{
    QWidget* client = ClientWidget();
    if (client == nullptr)
        return point;
    const QPoint p = client->mapFromGlobal(QPoint(point.X, point.Y));
    return { p.x(), p.y() };
}

// Negative sizes become 0. Setting the current bounds again does nothing, which also ends the
// recursion when a layout assigns a control the place it already has.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const TRect next = Bounds(ALeft, ATop, AWidth, AHeight);
    if (next == bounds_)
        return;
    const bool moved = next.Left != bounds_.Left || next.Top != bounds_.Top;
    const bool sized = next.Width() != bounds_.Width() || next.Height() != bounds_.Height();
    // Stored before the widget is changed: the Move and Resize events that follow lead to
    // SyncBoundsFromWidget, which finds equal bounds and does not announce the change twice.
    bounds_ = next;
    if (widget_)
        widget_->setGeometry(ALeft, ATop, AWidth, AHeight);
    BoundsChanged(moved, sized);
}

// The opposite direction of SetBounds, for changes that Qt or the user made to the widget. It
// writes no geometry back, so the two cannot chase each other.
void TControl::SyncBoundsFromWidget()
{
    if (!widget_)
        return;
    const QRect g = widget_->geometry();
    const TRect next = Bounds(g.x(), g.y(), g.width(), g.height());
    if (next == bounds_)
        return;
    const bool moved = next.Left != bounds_.Left || next.Top != bounds_.Top;
    const bool sized = next.Width() != bounds_.Width() || next.Height() != bounds_.Height();
    bounds_ = next;
    BoundsChanged(moved, sized);
}

// No Resize while loading. TWinControl replaces this method and gets to Resize through WM_SIZE
// instead.
void TControl::BoundsChanged(bool moved, bool sized)
{
    if (sized && !Loading())
        Resize();
    if (parent_ != nullptr)
        parent_->ControlsChanged();
    (void)moved;
}

void TControl::SetCursor(TCursor value)
{
    if (value == cursor_)
        return;
    cursor_ = value;
    ApplyCursor();
}

// With its own cursor unset, a child widget shows that of its parent.
void TControl::ApplyCursor()
{
    QWidget* client = ClientWidget();
    if (client == nullptr)
        return;
    if (const auto shape = CursorToQtShape(cursor_))
        client->setCursor(*shape);
    else
        client->unsetCursor();
}

// The change is announced as a message, so a class can react in CMTextChanged; the base reaction
// is a repaint.
void TControl::SetCaption(const std::string& value)
{
    if (value == caption_)
        return;
    caption_ = value;
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetHint(const std::string& value)
{
    hint_ = value;
    if (widget_)
        widget_->setToolTip(QString::fromStdString(value));
}

// Without a parent the value is only stored, because Qt would show a parentless widget as a window
// of its own. SetParent applies it later.
void TControl::SetVisible(bool value)
{
    visible_ = value;
    if (widget_ && parent_ != nullptr)
        widget_->setVisible(value);
}

void TControl::SetEnabled(bool value)
{
    enabled_ = value;
    if (widget_)
        widget_->setEnabled(value);
}

void TControl::SetColor(TColor value)
{
    if (value == color_)
        return;
    color_ = value;
    Invalidate();
}

// Owner-painted controls get the font through their canvas in PaintToBuffer, so their widget is
// left alone.
void TControl::SetFont(const TFont& value)
{
    font_ = value;
    if (widget_ && !(controlStyle_ & csOwnerPaint))
        widget_->setFont(font_.ToQFont());
    Invalidate();
}

// Leaves the old parent's list before joining the new one, so a control is in one list at a time.
void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == parent_)
        return;
    if (parent_ != nullptr)
        parent_->RemoveControl(this);
    parent_ = AParent;
    if (!widget_)
        return;
    if (parent_ != nullptr) {
        parent_->InsertControl(this);
        widget_->setParent(parent_->ClientWidget());
        // Reparenting moves a Qt widget to 0,0 and hides it, so position and visibility have to be
        // set again. The parent is told last, when both are right.
        widget_->setGeometry(bounds_.Left, bounds_.Top, bounds_.Width(), bounds_.Height());
        widget_->setVisible(visible_);
        parent_->ControlsChanged();
    } else {
        widget_->hide();
        widget_->setParent(nullptr);
    }
}

// Asks the menu to report its destruction, and withdraws that request from the previous one.
// Notification then clears the pointer before it can dangle.
void TControl::SetPopupMenu(TPopupMenuBase* value)
{
    if (value == popupMenu_)
        return;
    if (popupMenu_ != nullptr)
        popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = value;
    if (popupMenu_ != nullptr)
        popupMenu_->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == popupMenu_)
        popupMenu_ = nullptr;
}

// Only schedules a paint, and Qt merges several requests into one. Repaint paints before it
// returns.
void TControl::Invalidate()
{
    if (widget_)
        widget_->update();
}

void TControl::Repaint()
{
    if (widget_)
        widget_->repaint();
}

void TControl::Update()
{
    Repaint();
}

void TControl::BringToFront()
{
    if (widget_)
        widget_->raise();
}

// Calls WndProc directly, with no handle or queue. This skips MainWndProc and its catch, so an
// exception reaches the caller.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage message { Msg, WParam, LParam, 0 };
    WndProc(message);
    return message.Result;
}

void TControl::WndProc(TMessage& Message)
{
    if (Message.Msg == CM_TEXTCHANGED)
        CMTextChanged(Message);
    else
        DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage&)
{
}

void TControl::CMTextChanged(TMessage&)
{
    Invalidate();
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner)
{
    InitHandle();
}

TWinControl::TWinControl(TComponent* AOwner, QWidget* widget)
    : TControl(AOwner, widget)
{
    InitHandle();
}

// Connects the window handle to this object: messages sent to it arrive in MainWndProc. The
// callback holds a bare this, so the instance must be freed before the object ends, which
// DestroyHandle does.
void TWinControl::InitHandle()
{
    instance_ = MakeObjectInstance([this](TMessage& message) { MainWndProc(message); });
    handle_ = AllocateWindowHandle(instance_);
}

// The handle goes first, while this class's message methods still work. In the loop, SetParent
// takes each control out of controls_ through RemoveControl, which is what lets the loop end.
TWinControl::~TWinControl()
{
    DestroyHandle();
    NotifyRemoval();
    DestroyComponents();
    // Controls placed here but owned elsewhere lose their parent, so the
    // widget below takes none of theirs with it.
    while (!controls_.empty())
        controls_.back()->SetParent(nullptr);
}

// May be called more than once; later calls find no handle and return.
void TWinControl::DestroyHandle()
{
    if (handle_ == 0)
        return;
    // Sent while the handle is still valid, so WMDestroy runs before anything is torn down. The
    // handle is then released ahead of the instance it refers to.
    SendMessageA(handle_, WM_DESTROY, 0, 0);
    ReleaseWindowHandle(handle_);
    FreeObjectInstance(instance_);
    handle_ = 0;
    instance_ = 0;
}

// Catches what a message method throws, so the exception does not reach the sender of the message.
void TWinControl::MainWndProc(TMessage& Message)
{
    try {
        WndProc(Message);
    } catch (...) {
        Application->HandleException(this);
    }
}

// Messages without a case here go on to TControl::WndProc.
void TWinControl::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_MOVE:
        WMMove(Message);
        break;
    case WM_SIZE:
        WMSize(Message);
        break;
    case WM_DESTROY:
        WMDestroy(Message);
        break;
    case WM_SYSCOMMAND:
        WMSysCommand(Message);
        break;
    default:
        TControl::WndProc(Message);
    }
}

void TWinControl::WMMove(TMessage& Message)
{
    DefaultHandler(Message);
}

// Resize fires from the message, so a WM_SIZE sent directly to the handle triggers it as well as a
// change of bounds.
void TWinControl::WMSize(TMessage& Message)
{
    DefaultHandler(Message);
    if (!Loading())
        Resize();
}

void TWinControl::WMDestroy(TMessage& Message)
{
    DefaultHandler(Message);
}

void TWinControl::WMSysCommand(TMessage& Message)
{
    DefaultHandler(Message);
}

void TWinControl::DefaultHandler(TMessage& Message)
{
    if (Message.Msg == WM_SYSCOMMAND) {
        // The low four bits carry the edge and are masked off to compare the command: SC_SIZE with
        // WMSZ_LEFT is 0xF001 and gives 0xF000. RunMoveSizeLoop gets the full value because it
        // needs the edge.
        const WPARAM command = Message.WParam & 0xFFF0;
        if (command == SC_MOVE || command == SC_SIZE)
            RunMoveSizeLoop(Message.WParam);
    }
}

// Turns a change into WM_MOVE, then WM_SIZE, the second with the client size rather than the outer
// one. Either message may run code that destroys the control, hence the check after each.
void TWinControl::BoundsChanged(bool moved, bool sized)
{
    std::shared_ptr<bool> alive = alive_;
    if (moved && handle_ != 0)
        SendMessageA(handle_, WM_MOVE, 0, MakeLParam(Left(), Top()));
    if (!*alive)
        return;
    if (sized && handle_ != 0)
        SendMessageA(handle_, WM_SIZE, 0, MakeLParam(ClientWidth(), ClientHeight()));
    if (!*alive)
        return;
    if (Parent() != nullptr)
        Parent()->ControlsChanged();
}

// Key presses on the control's own widget are handled here; everything else goes to TControl.
bool TWinControl::WidgetEvent(QWidget* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && target == Widget()) {
        auto* ke = static_cast<QKeyEvent*>(event);
        uint16_t key = QtKeyToVirtualKey(ke->key());
        if (key != 0) {
            KeyDown(key, ShiftStateOf(ke->modifiers()));
            // KeyDown gets the key by reference, and a handler that sets it to 0 has used it up.
            // Otherwise the widget still processes the key natively.
            if (key == 0) {
                ke->accept();
                return true;
            }
        }
        return false;
    }
    return TControl::WidgetEvent(target, event);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

// A control without a tab position goes behind the windowed controls already there. It is in the
// parent's list by now, so it must not count itself: beside two windowed controls and one graphic
// control it gets 2. Moving straight to another parent keeps the old position.
void TWinControl::SetParent(TWinControl* AParent)
{
    TControl::SetParent(AParent);
    if (AParent == nullptr)
        tabOrder_ = -1;
    else if (tabOrder_ < 0) {
        int count = 0;
        for (int i = 0; i < AParent->ControlCount(); ++i)
            if (AParent->Controls(i) != this && dynamic_cast<TWinControl*>(AParent->Controls(i)))
                ++count;
        tabOrder_ = count;
    }
}

void TWinControl::SetTabOrder(int value)
{
    tabOrder_ = value;
}

bool TWinControl::Focused() const
{
    return Widget() != nullptr && Widget()->hasFocus();
}

void TWinControl::SetFocus()
{
    if (Widget() != nullptr)
        Widget()->setFocus();
}

// Only records the control, without owning it. SetParent calls ControlsChanged later, once the
// widget is in place.
void TWinControl::InsertControl(TControl* control)
{
    controls_.push_back(control);
}

// A control that is not in the list is simply not found. The control's own parent_ is left to the
// caller.
void TWinControl::RemoveControl(TControl* control)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    ControlsChanged();
}

// ---------------------------------------------------------------------------
// The interactive move and size loop

namespace
{

// Smallest size the loop leaves a control: enough for an inside that is
// not in any 5-pixel edge strip, so the user can always take it again.
constexpr int kMinTrackSize = 11;

// Installed on the application while the loop runs. It swallows mouse and key presses for all
// widgets, so nothing else reacts to the drag, while paint and resize events pass and the screen
// stays current.
class MoveSizeTracker : public QObject
{
public:
    std::function<void(QPoint)> follow;
    std::function<void()> cancel;
    QEventLoop loop;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt hands mouse events to the window object first and derives the widget's event from
        // them, so those must pass or the loop would get none.
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->buttons() == Qt::NoButton) {
                // The release went elsewhere: stop where we are.
                loop.quit();
                return true;
            }
            // Screen coordinates, because the widget moves under the pointer and its local
            // coordinates would shift with it.
            const QPoint p = me->globalPosition().toPoint();
            CallGuarded([&] { follow(p); });
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint p = me->globalPosition().toPoint();
            // The release may lie beyond the last reported move, so its position is applied before
            // the loop ends.
            CallGuarded([&] { follow(p); });
            loop.quit();
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            return true;
        case QEvent::KeyPress:
            // Escape puts the original bounds back and ends the loop; other key presses are
            // dropped.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                CallGuarded(cancel);
                loop.quit();
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Returns only when the button is released, Escape is pressed or the control is found destroyed.
// The low four bits of command name the edge to size and are ignored for a move.
void TWinControl::RunMoveSizeLoop(WPARAM command)
{
    // Nothing to follow without a pressed button.
    if (QGuiApplication::mouseButtons() == Qt::NoButton || qApp == nullptr || !Widget())
        return;
    const bool moving = (command & 0xFFF0) == SC_MOVE;
    const WPARAM edge = command & 0x000F;
    if (!moving && (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT))
        return;
    // A corner sets two of the flags: WMSZ_TOPLEFT moves both the left and the top edge.
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;

    // A caller up the stack may still hold the flag after the control's end, so there are two
    // signs of destruction: the flag has expired, or it exists and is false.
    std::weak_ptr<bool> alive = alive_;
    // Each step is computed from these bounds and not from the current ones, so limits applied on
    // the way leave no lasting offset.
    const TRect start = BoundsRect();
    // From the press, not from where the pointer is now: it may have moved on
    // before this loop runs.
    const QPoint origin = lastPressPosition.value_or(QCursor::pos());
    MoveSizeTracker tracker;
    tracker.follow = [&](QPoint pointer) {
        if (alive.expired() || !*alive.lock()) {
            tracker.loop.quit();
            return;
        }
        // As the system does for child windows, the pointer stays inside
        // the parent's client area.
        if (Parent() != nullptr && Parent()->ClientWidget() != nullptr) {
            QWidget* area = Parent()->ClientWidget();
            const QPoint tl = area->mapToGlobal(QPoint(0, 0));
            // An area that starts at screen x 100 and is 300 wide allows 100 to 399. The inner max
            // keeps the upper limit from falling below the lower one, which std::clamp requires,
            // when the area has no width.
            pointer.setX(std::clamp(pointer.x(), tl.x(), tl.x() + std::max(area->width() - 1, 0)));
            pointer.setY(std::clamp(pointer.y(), tl.y(), tl.y() + std::max(area->height() - 1, 0)));
        }
        const int dx = pointer.x() - origin.x();
        const int dy = pointer.y() - origin.y();
        if (moving) {
            SetBounds(start.Left + dx, start.Top + dy, start.Width(), start.Height());
            return;
        }
        TRect r = start;
        // The opposite edge stays put and limits the moving one: with Left 50, Right 100 and dx
        // 60, the smaller of 110 and 89 is taken, leaving a width of 11.
        if (left)
            r.Left = std::min(start.Left + dx, start.Right - kMinTrackSize);
        if (right)
            r.Right = std::max(start.Right + dx, start.Left + kMinTrackSize);
        if (top)
            r.Top = std::min(start.Top + dy, start.Bottom - kMinTrackSize);
        if (bottom)
            r.Bottom = std::max(start.Bottom + dy, start.Top + kMinTrackSize);
        SetBounds(r.Left, r.Top, r.Width(), r.Height());
    };
    tracker.cancel = [&] {
        if (!alive.expired() && *alive.lock())
            SetBounds(start.Left, start.Top, start.Width(), start.Height());
    };
    qApp->installEventFilter(&tracker);
    tracker.loop.exec();
    qApp->removeEventFilter(&tracker);
    // The tracker swallowed the release, so WidgetEvent had no chance to clear this.
    lastPressPosition.reset();
    // Up to this point only locals are used after the loop, as the control may be gone.
    if (alive.expired() || !*alive.lock())
        return;
    // The loop took the release: no click follows this press.
    CancelMouseClick();
}

// ---------------------------------------------------------------------------
// Painted controls and the panel

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner)
{
    // This flag sends paint events to PaintWidget and makes WidgetEvent consume the mouse events
    // it handles.
    SetControlStyle(ControlStyle() | csOwnerPaint);
    // The buffer is drawn over the widget, so Qt need not clear the background first, which would
    // flicker.
    Widget()->setAttribute(Qt::WA_OpaquePaintEvent);
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner)
{
    SetControlStyle(ControlStyle() | csOwnerPaint);
    Widget()->setAttribute(Qt::WA_OpaquePaintEvent);
}

TCustomPanel::TCustomPanel(TComponent* AOwner)
    : TCustomControl(AOwner)
{
    SetBounds(0, 0, 185, 41);
}

// Like the setters below, it repaints only when the value really changes.
void TCustomPanel::SetBevelOuter(TBevelCut value)
{
    if (value != bevelOuter_) {
        bevelOuter_ = value;
        Invalidate();
    }
}

void TCustomPanel::SetBevelInner(TBevelCut value)
{
    if (value != bevelInner_) {
        bevelInner_ = value;
        Invalidate();
    }
}

void TCustomPanel::SetBevelWidth(int value)
{
    if (value != bevelWidth_) {
        bevelWidth_ = value;
        Invalidate();
    }
}

void TCustomPanel::SetBorderStyle(TBorderStyle value)
{
    if (value != borderStyle_) {
        borderStyle_ = value;
        Invalidate();
    }
}

void TCustomPanel::SetAlignment(TAlignment value)
{
    if (value != alignment_) {
        alignment_ = value;
        Invalidate();
    }
}

void TCustomPanel::CMTextChanged(TMessage& Message)
{
    TCustomControl::CMTextChanged(Message);
}

namespace
{

// A raised or lowered edge `width` pixels deep along the inside of r; r shrinks by it.
void Frame3D(TCanvas& canvas, TRect& r, TColor topLeft, TColor bottomRight, int width)
{
    // Each pass draws a ring one pixel wide and stops early once nothing is left inside. A 185 by
    // 41 rectangle with width 2 ends as 2, 2, 183, 39.
    for (int i = 0; i < width && r.Width() > 0 && r.Height() > 0; ++i) {
        canvas.Pen.Color = topLeft;
        canvas.MoveTo(r.Left, r.Bottom - 1);
        canvas.LineTo(r.Left, r.Top);
        canvas.LineTo(r.Right - 1, r.Top);
        canvas.Pen.Color = bottomRight;
        canvas.LineTo(r.Right - 1, r.Bottom - 1);
        canvas.LineTo(r.Left - 1, r.Bottom - 1);
        r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    }
}

// Light at the top left looks raised, and swapping the colours looks lowered. bvSpace takes the
// room without drawing, and other values leave r as it is.
void Bevel(TCanvas& canvas, TRect& r, TBevelCut cut, int width)
{
    if (cut == bvRaised)
        Frame3D(canvas, r, clBtnHighlight, clBtnShadow, width);
    else if (cut == bvLowered)
        Frame3D(canvas, r, clBtnShadow, clBtnHighlight, width);
    else if (cut == bvSpace)
        r = Rect(r.Left + width, r.Top + width, r.Right - width, r.Bottom - width);
}

} // namespace

// Works from the outside in: fill, border, outer bevel, inner bevel, caption. Each part shrinks r
// for the next, so the caption is placed in what remains.
void TCustomPanel::Paint()
{
    TCanvas& canvas = Canvas();
    TRect r = ClientRect();
    canvas.Brush.Color = Color();
    canvas.FillRect(r);
    if (borderStyle_ == bsSingle) {
        canvas.Brush.Color = clWindowFrame;
        canvas.FrameRect(r);
        r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    }
    Bevel(canvas, r, bevelOuter_, bevelWidth_);
    Bevel(canvas, r, bevelInner_, bevelWidth_);
    // The border may have left the frame colour in the brush.
    canvas.Brush.Color = Color();
    if (!Caption().empty()) {
        canvas.Font = Font();
        const int tw = canvas.TextWidth(Caption());
        const int th = canvas.TextHeight(Caption());
        int x = r.Left;
        // With r.Left 2, a width of 181 and text 81 wide, x becomes 2 + 50 = 52. Text wider than r
        // gives a negative offset and sticks out on both sides.
        if (alignment_ == taCenter)
            x = r.Left + (r.Width() - tw) / 2;
        else if (alignment_ == taRightJustify)
            x = r.Right - tw;
        canvas.TextOut(x, r.Top + (r.Height() - th) / 2, Caption());
    }
}
