// Controls in the manner of the platform's VCL, each a thin wrapper of one
// Qt widget: TControl (place, size, cursor, caption, mouse events),
// TWinControl (a window handle with a replaceable window procedure),
// TGraphicControl and TCustomControl (painted through a TCanvas into an
// off-screen bitmap), and TPanel.
//
// Lifetime: a control owns its widget and deletes it; Qt never does. A
// windowed control detaches the controls it parents before its own widget
// goes, so a widget is never deleted twice, whichever of the owner and the
// parent goes first.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/core/Messages.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Types.h"

#include <QPointer>
#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEvent;
class QObject;
class QWidget;
class TBitmap;
class TWinControl;

using TObject = TPersistent;

// Shift state: a set of flags.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 0x01;
inline constexpr TShiftState ssAlt = 0x02;
inline constexpr TShiftState ssCtrl = 0x04;
inline constexpr TShiftState ssLeft = 0x08;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;
inline constexpr TShiftState ssDouble = 0x40;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent
    = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key: a virtual-key code; a handler that sets it to 0 consumes the key.
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// Control style flags.
inline constexpr unsigned csClickEvents = 0x01; // press and release make OnClick
inline constexpr unsigned csDoubleClicks = 0x02; // a double click makes OnDblClick
inline constexpr unsigned csOwnerPaint = 0x04; // painted by Paint() through the buffer

// The Qt cursor shape of a cursor identifier; none for crDefault (the
// widget's own cursor) and for identifiers without a shape.
std::optional<Qt::CursorShape> CursorToQtShape(TCursor cursor);

// The virtual-key code of a Qt key (0 when there is none), and the shift
// state of Qt modifiers and buttons.
uint16_t QtKeyToVirtualKey(int qtKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {});

// Releases the mouse from whichever control holds it.
void ReleaseCapture();

// Runs fn; an exception that leaves it goes to the application's error box
// and the program goes on. Every call from the widget system into the
// program's handlers goes through here.
void CallGuarded(const std::function<void()>& fn);

// What a control needs of a popup menu: showing it at a point of the screen.
class TPopupMenuBase : public TComponent
{
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TPopupMenuBase"; }
    virtual void Popup(int X, int Y) = 0;
};

class TControl : public TComponent
{
public:
    // A control over a plain widget (TGraphicControl and TCustomControl paint it).
    explicit TControl(TComponent* AOwner);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    // Place and size, in the parent's client coordinates.
    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    void SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
    void SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
    void SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
    void SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return bounds_; }

    // The client area: the whole control unless a class says otherwise.
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    TPoint ClientToScreen(TPoint point) const;
    TPoint ScreenToClient(TPoint point) const;

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& value);
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* AParent);
    TPopupMenuBase* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenuBase* value);

    unsigned ControlStyle() const { return controlStyle_; }
    void SetControlStyle(unsigned value) { controlStyle_ = value; }

    // Repaint later / now.
    void Invalidate();
    void Repaint();
    void Update();
    void BringToFront();

    // Hands a message to this control's message handling at once.
    LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);

    // The canvas and buffer of owner-painted controls. PaintToBuffer paints the
    // client area now and returns the result (what the screen then shows).
    TCanvas& Canvas();
    TBitmap& PaintToBuffer();

    // The widget that stands for this control; null once it is gone.
    QWidget* Widget() const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TContextPopupEvent OnContextPopup;

protected:
    // A control over the given widget (taken over).
    TControl(TComponent* AOwner, QWidget* widget);

    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Message handling; WndProc dispatches to the handlers below and hands
    // everything else to DefaultHandler.
    virtual void WndProc(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);
    virtual void CMTextChanged(TMessage& Message);

    virtual void Paint() { }
    virtual void Click();
    virtual void DblClick();
    virtual void Resize();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

    // The widget's place and size changed (by SetBounds or by the window
    // system): tells the control what changed.
    virtual void BoundsChanged(bool moved, bool sized);
    // Events of the control's widgets; true consumes the event. Subclasses
    // extend and call the inherited handling.
    virtual bool WidgetEvent(QWidget* target, QEvent* event);
    // Also route the events of another widget of this control (e.g. an inner one).
    void WatchWidget(QWidget* widget);
    // The widget that holds the client area (children and mouse coordinates).
    virtual QWidget* ClientWidget() const;
    // Reads the widget's geometry back into Left/Top/Width/Height.
    void SyncBoundsFromWidget();
    // A press left the control without a matching release (a move loop took it).
    void CancelMouseClick() { clicked_ = false; }
    // Whether the control still exists, for code that may outlive it
    // (nested event loops, handlers that free their sender).
    std::weak_ptr<bool> AliveToken() const { return alive_; }

private:
    friend class TWinControl;
    friend class TControlEventFilter;
    bool DispatchWidgetEvent(QWidget* target, QEvent* event);
    void PaintWidget(QWidget* target);
    void ApplyCursor();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<QWidget> widget_;
    std::unique_ptr<QObject> filter_;
    int dispatchDepth_ = 0;
    std::unique_ptr<TBitmap> buffer_;
    TRect bounds_;
    TCursor cursor_ = crDefault;
    std::string caption_;
    std::string hint_;
    bool visible_ = true;
    bool enabled_ = true;
    TColor color_ = clBtnFace;
    TFont font_;
    int tag_ = 0;
    TWinControl* parent_ = nullptr;
    TPopupMenuBase* popupMenu_ = nullptr;
    unsigned controlStyle_ = csClickEvents | csDoubleClicks;
    bool clicked_ = false;
};

// A control with a window handle: messages sent to Handle() go through the
// handle's window procedure (replaceable with SetWindowLongA) to WndProc.
// The default handling runs the interactive move and size loops of
// WM_SYSCOMMAND on the control.
class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    HWND Handle() const { return handle_; }
    bool HandleAllocated() const { return handle_ != 0; }
    // Sends WM_DESTROY and releases the handle (also done on destruction).
    void DestroyHandle();

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int value);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value) { tabStop_ = value; }
    bool DoubleBuffered() const { return doubleBuffered_; }
    void SetDoubleBuffered(bool value) { doubleBuffered_ = value; }
    void SetParent(TWinControl* AParent) override;
    bool Focused() const;
    void SetFocus();

    TKeyEvent OnKeyDown;

protected:
    TWinControl(TComponent* AOwner, QWidget* widget);

    void WndProc(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;
    void BoundsChanged(bool moved, bool sized) override;
    bool WidgetEvent(QWidget* target, QEvent* event) override;

    virtual void WMMove(TMessage& Message);
    virtual void WMSize(TMessage& Message);
    virtual void WMDestroy(TMessage& Message);
    virtual void WMSysCommand(TMessage& Message);
    virtual void KeyDown(uint16_t& Key, TShiftState Shift);
    // A child control was inserted, removed, moved or sized.
    virtual void ControlsChanged() { }
    // The interactive loop of SC_MOVE and SC_SIZE: follows the pointer until
    // the button is released (Escape puts the control back).
    void RunMoveSizeLoop(WPARAM command);

private:
    friend class TControl;
    void InitHandle();
    // The window procedure behind the handle: errors go to the error box.
    void MainWndProc(TMessage& Message);
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);

    HWND handle_ = 0;
    WNDPROC instance_ = 0;
    std::vector<TControl*> controls_;
    int tabOrder_ = -1;
    bool tabStop_ = false;
    bool doubleBuffered_ = false;
};

// A control without a window handle, painted by Paint() on Canvas().
class TGraphicControl : public TControl
{
public:
    explicit TGraphicControl(TComponent* AOwner);
    const char* ClassName() const override { return "TGraphicControl"; }
};

// A windowed control painted by Paint() on Canvas().
class TCustomControl : public TWinControl
{
public:
    explicit TCustomControl(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomControl"; }
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle; // controls use bsNone and bsSingle
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The platform's panel: background colour, bevels and a centred caption.
class TCustomPanel : public TCustomControl
{
public:
    explicit TCustomPanel(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomPanel"; }

    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut value);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

protected:
    void Paint() override;
    void CMTextChanged(TMessage& Message) override;

private:
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    TBorderStyle borderStyle_ = bsNone;
    TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel
{
public:
    explicit TPanel(TComponent* AOwner)
        : TCustomPanel(AOwner)
    {
    }
    const char* ClassName() const override { return "TPanel"; }
};
