/*
 * Puts two controls on top of Qt widgets: a track bar over QSlider and a hot key box over a
 * read-only QLineEdit. The track bar leaves range, position and steps to the slider and keeps only
 * orientation and tick style itself. In the hot key box a key press goes through WidgetEvent to
 * HotKeyVirtualKey, which searches the key tables; the code and its modifiers then reach
 * SetHotKey, which stores the value and refreshes the text.
 */
#include "platform/controls/ComCtrls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>

namespace
{

// Pairs a Qt key with the virtual-key code reported for it. The tables below must not use code 0,
// which Lookup returns when nothing matches.
struct TQtKeyCode {
    int Qt;
    unsigned Key;
};

// Keys of the numeric keypad (with Num Lock on) and the keypad's operators.
constexpr TQtKeyCode kKeypadKeys[] = {
    { Qt::Key_0, 0x60 },
    { Qt::Key_1, 0x61 },
    { Qt::Key_2, 0x62 },
    { Qt::Key_3, 0x63 },
    { Qt::Key_4, 0x64 },
    { Qt::Key_5, 0x65 },
    { Qt::Key_6, 0x66 },
    { Qt::Key_7, 0x67 },
    { Qt::Key_8, 0x68 },
    { Qt::Key_9, 0x69 },
    { Qt::Key_Asterisk, 0x6A },
    { Qt::Key_Plus, 0x6B },
    { Qt::Key_Minus, 0x6D },
    { Qt::Key_Period, 0x6E },
    { Qt::Key_Comma, 0x6E },
    { Qt::Key_Slash, 0x6F },
    { Qt::Key_Enter, 0x0D },
    { Qt::Key_Clear, 0x0C },
};

// What Shift makes of the keys of a US keyboard, back to the key itself.
constexpr TQtKeyCode kShiftedKeys[] = {
    { Qt::Key_Exclam, '1' },
    { Qt::Key_At, '2' },
    { Qt::Key_NumberSign, '3' },
    { Qt::Key_Dollar, '4' },
    { Qt::Key_Percent, '5' },
    { Qt::Key_AsciiCircum, '6' },
    { Qt::Key_Ampersand, '7' },
    { Qt::Key_Asterisk, '8' },
    { Qt::Key_ParenLeft, '9' },
    { Qt::Key_ParenRight, '0' },
    { Qt::Key_Underscore, 0xBD },
    { Qt::Key_Plus, 0xBB },
    { Qt::Key_BraceLeft, 0xDB },
    { Qt::Key_BraceRight, 0xDD },
    { Qt::Key_Bar, 0xDC },
    { Qt::Key_Colon, 0xBA },
    { Qt::Key_QuoteDbl, 0xDE },
    { Qt::Key_Less, 0xBC },
    { Qt::Key_Greater, 0xBE },
    { Qt::Key_Question, 0xBF },
    { Qt::Key_AsciiTilde, 0xC0 },
};

// Keys the common table of the controls does not know.
constexpr TQtKeyCode kOtherKeys[] = {
    { Qt::Key_Clear, 0x0C },
    { Qt::Key_SysReq, 0x2C },
    { Qt::Key_Help, 0x2F },
    { Qt::Key_Sleep, 0x5F },
    { Qt::Key_Less, 0xE2 },
    { Qt::Key_Back, 0xA6 },
    { Qt::Key_Forward, 0xA7 },
    { Qt::Key_Refresh, 0xA8 },
    { Qt::Key_Stop, 0xA9 },
    { Qt::Key_Search, 0xAA },
    { Qt::Key_Favorites, 0xAB },
    { Qt::Key_HomePage, 0xAC },
    { Qt::Key_VolumeMute, 0xAD },
    { Qt::Key_VolumeDown, 0xAE },
    { Qt::Key_VolumeUp, 0xAF },
    { Qt::Key_MediaNext, 0xB0 },
    { Qt::Key_MediaPrevious, 0xB1 },
    { Qt::Key_MediaStop, 0xB2 },
    { Qt::Key_MediaPlay, 0xB3 },
    { Qt::Key_MediaTogglePlayPause, 0xB3 },
    { Qt::Key_LaunchMail, 0xB4 },
    { Qt::Key_LaunchMedia, 0xB5 },
    { Qt::Key_Launch0, 0xB6 },
    { Qt::Key_Launch1, 0xB7 },
};

unsigned Lookup(const TQtKeyCode* begin, const TQtKeyCode* end, int key)
{
    for (const TQtKeyCode* entry = begin; entry != end; ++entry) {
        if (entry->Qt == key)
            return entry->Key;
    }
    return 0;
}

// A modifier pressed alone makes no hot key: HotKeyVirtualKey answers 0 for it and the control
// keeps the value it had.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------

TTrackBar::TTrackBar(TComponent* AOwner)
    : TWinControl(AOwner, new QSlider(Qt::Horizontal))
{
    QSlider* slider = SliderWidget();
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setRange(0, 10);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    SetTabStop(true);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    SetTickStyle(tsAuto);
    SetBounds(0, 0, 150, 45);
}

QSlider* TTrackBar::SliderWidget() const
{
    // The cast holds because the constructor hands TWinControl a QSlider.
    return static_cast<QSlider*>(Widget());
}

int TTrackBar::Min() const
{
    return SliderWidget()->minimum();
}

void TTrackBar::SetMin(int value)
{
    // A minimum above the maximum raises the maximum, as the position stays inside.
    SliderWidget()->setMinimum(value);
}

int TTrackBar::Max() const
{
    return SliderWidget()->maximum();
}

void TTrackBar::SetMax(int value)
{
    // A maximum below the minimum lowers the minimum with it. Moving 0..10 to 20..30 works in
    // either order: SetMin(20) gives 20..20, then SetMax(30) gives 20..30. The position is moved
    // along to stay inside.
    SliderWidget()->setMaximum(value);
}

int TTrackBar::Position() const
{
    return SliderWidget()->value();
}

void TTrackBar::SetPosition(int value)
{
    SliderWidget()->setValue(value); // brought into Min..Max by the slider
}

int TTrackBar::LineSize() const
{
    return SliderWidget()->singleStep();
}

void TTrackBar::SetLineSize(int value)
{
    SliderWidget()->setSingleStep(value);
}

int TTrackBar::PageSize() const
{
    return SliderWidget()->pageStep();
}

void TTrackBar::SetPageSize(int value)
{
    SliderWidget()->setPageStep(value);
}

void TTrackBar::SetOrientation(TTrackBarOrientation value)
{
    orientation_ = value;
    SliderWidget()->setOrientation(value == trHorizontal ? Qt::Horizontal : Qt::Vertical);
}

void TTrackBar::SetTickStyle(TTickStyle value)
{
    tickStyle_ = value;
    // Every style but tsNone looks the same on the slider; tickStyle_ keeps which one was asked
    // for.
    SliderWidget()->setTickPosition(value == tsNone ? QSlider::NoTicks : QSlider::TicksBelow);
}

// ---------------------------------------------------------------------------

unsigned HotKeyVirtualKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (IsModifierKey(key))
        return 0;
    // The keypad is tried first because Qt gives its digits and operators the same key values as
    // the main keys: an asterisk is 0x6A from the keypad but '8' when typed with Shift. A keypad
    // key that is not in the table goes on to the steps below.
    if (event.modifiers() & Qt::KeypadModifier) {
        if (const unsigned code = Lookup(std::begin(kKeypadKeys), std::end(kKeypadKeys), key))
            return code;
    }
    // With Shift held Qt reports the character, not the key: on a US keyboard Shift+1 arrives as
    // Key_Exclam and becomes '1'. This has to come before kOtherKeys, which gives Key_Less another
    // code, 0xE2 instead of 0xBC.
    if (event.modifiers() & Qt::ShiftModifier) {
        if (const unsigned code = Lookup(std::begin(kShiftedKeys), std::end(kShiftedKeys), key))
            return code;
    }
    if (const unsigned code = QtKeyToVirtualKey(key))
        return code;
    return Lookup(std::begin(kOtherKeys), std::end(kOtherKeys), key);
}

THotKey::THotKey(TComponent* AOwner)
    : TWinControl(AOwner, new QLineEdit)
{
    auto* edit = static_cast<QLineEdit*>(Widget());
    // Read-only, so that typing does not edit the text and it follows SetHotKey; input methods are
    // switched off below so that keys arrive as key events, not as composed text.
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    SetTabStop(true);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    SetBounds(0, 0, 121, 25);
    edit->setText(QString::fromStdString(DisplayText()));
}

void THotKey::SetHotKey(TShortCut value)
{
    hotKey_ = value;
    static_cast<QLineEdit*>(Widget())->setText(QString::fromStdString(DisplayText()));
}

std::string THotKey::DisplayText() const
{
    const std::string text = ShortCutToText(hotKey_);
    // A shortcut without text shows as "None" rather than as a blank box.
    return text.empty() ? "None" : text;
}

bool THotKey::WidgetEvent(QWidget* target, QEvent* event)
{
    if (target != Widget())
        return TWinControl::WidgetEvent(target, event);
    const auto type = event->type();
    // Qt sends ShortcutOverride ahead of the key press; accepting it makes Qt deliver the key here
    // instead of firing a matching shortcut.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return TWinControl::WidgetEvent(target, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = ke->modifiers();
    // Tab and Shift+Tab keep moving the focus.
    if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)
        && !(mods & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // Every other key is ours, before any shortcut of the window sees it.
    ke->accept();
    // Releases and overrides are only swallowed, so the hot key is set on the press alone.
    if (type != QEvent::KeyPress)
        return true;
    const unsigned key = HotKeyVirtualKey(*ke);
    if (key == 0)
        return true;
    unsigned value = key;
    if (mods & Qt::ShiftModifier)
        value |= scShift;
    if (mods & Qt::ControlModifier)
        value |= scCtrl;
    if (mods & Qt::AltModifier)
        value |= scAlt;
    // Ctrl is added when neither Ctrl nor Alt is held, so a key press cannot set a bare key or one
    // with Shift alone: Shift+1 becomes Ctrl+Shift+1, while Alt+1 stays as it is.
    if (!(value & (scCtrl | scAlt)))
        value |= scCtrl;
    SetHotKey(static_cast<TShortCut>(value));
    return true;
}
