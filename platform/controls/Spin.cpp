/*
 * Combines a line edit and two arrow buttons into a field for whole numbers. The text is the only
 * store of the value: Value parses it on each call and SetValue writes it back within the limits.
 * Buttons and arrow keys both go through Step, while typed text is checked against the limits only
 * when the focus leaves.
 */
#include "platform/controls/Spin.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace
{

// A whole number with an optional sign, as the text field may hold it.
std::optional<int> ParseInteger(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // Empty text or a lone sign is no number.
    if (i == s.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        value = value * 10 + (s[i] - '0');
        // Checked at each digit so that long input cannot overflow 64 bits. The limit is one above
        // INT32_MAX to let "-2147483648" through.
        if (value > int64_t { INT32_MAX } + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    // Refuses 2147483648 without a minus sign, which passed the check in the loop.
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

bool IsAcceptedCharacter(QChar c)
{
    if (c.unicode() < 32)
        return true; // editing keys (Backspace, Ctrl+V ...)
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == QLocale().decimalPoint().front();
}

} // namespace

TSpinEdit::TSpinEdit(TComponent* AOwner)
    : TWinControl(AOwner)
    , edit_(new QLineEdit(Widget()))
    , up_(new QToolButton(Widget()))
    , down_(new QToolButton(Widget()))
{
    Widget()->setFocusPolicy(Qt::StrongFocus);
    Widget()->setFocusProxy(edit_);
    SetTabStop(true);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    WatchWidget(edit_);
    for (QToolButton* button : { up_, down_ }) {
        // A click on an arrow leaves the focus in the text field, so it does not set off the
        // FocusOut check.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    QObject::connect(up_, &QToolButton::clicked, up_, [this] { CallGuarded([this] { Step(increment_); }); });
    QObject::connect(
        down_, &QToolButton::clicked, down_, [this] { CallGuarded([this] { Step(-increment_); }); });
    SetValue(0);
    SetBounds(0, 0, 121, 22);
}

int TSpinEdit::CheckValue(int value) const
{
    // Equal limits mean no limit. Limits given in reverse, such as 10 and 5, still act as 5 to 10,
    // since std::clamp needs the lower one first.
    if (maxValue_ != minValue_)
        return std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
    return value;
}

int TSpinEdit::Value() const
{
    return ParseInteger(edit_->text()).value_or(minValue_);
}

void TSpinEdit::SetValue(int value)
{
    edit_->setText(QString::number(CheckValue(value)));
}

std::string TSpinEdit::Text() const
{
    return edit_->text().toStdString();
}

void TSpinEdit::SetText(const std::string& value)
{
    edit_->setText(QString::fromStdString(value));
}

void TSpinEdit::Step(int delta)
{
    // Added in 64 bits, so a step up from 2147483647 stays there instead of overflowing.
    const int64_t next = int64_t { Value() } + delta;
    SetValue(static_cast<int>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX)));
    edit_->selectAll();
}

bool TSpinEdit::WidgetEvent(QWidget* target, QEvent* event)
{
    if (target == edit_ && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down) {
            Step(ke->key() == Qt::Key_Up ? increment_ : -increment_);
            return true;
        }
        const QString text = ke->text();
        // Keys such as Shift carry no text and pass on; returning true keeps a refused character
        // out of the field.
        if (!text.isEmpty() && !IsAcceptedCharacter(text.front())) {
            QApplication::beep();
            return true;
        }
    }
    if (target == edit_ && event->type() == QEvent::FocusOut) {
        const int value = Value();
        // With limits 0 and 100, 150 becomes 100. Text that is no number reads as MinValue, which
        // is within the limits, so it stays as typed.
        if (CheckValue(value) != value)
            SetValue(value);
    }
    return TWinControl::WidgetEvent(target, event);
}

void TSpinEdit::BoundsChanged(bool moved, bool sized)
{
    TWinControl::BoundsChanged(moved, sized);
    if (sized)
        ArrangeParts();
}

void TSpinEdit::ArrangeParts()
{
    // The arrows sit inside the field's right edge, one above the other.
    const int w = Width();
    const int h = Height();
    const int arrowWidth = std::min(15, w);
    edit_->setGeometry(0, 0, w, h);
    edit_->setTextMargins(0, 0, arrowWidth, 0);
    // One pixel is kept free above and below. At height 22 each arrow gets 10; at 23 the lower one
    // takes the odd pixel and gets 11.
    const int half = std::max((h - 2) / 2, 0);
    up_->setGeometry(w - arrowWidth - 1, 1, arrowWidth, half);
    down_->setGeometry(w - arrowWidth - 1, 1 + half, arrowWidth, std::max(h - 2 - half, 0));
    up_->raise();
    down_->raise();
}
