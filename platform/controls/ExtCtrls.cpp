/*
 * Implements a group of radio buttons and a control that draws a simple geometric shape, both on
 * Qt widgets. The radio group keeps no index of its own: the checked state of its buttons is the
 * selection, and changes to items, columns, size or font lead to ArrangeButtons, which lays the
 * buttons out by hand. The shape control hands its widget a paint function, and its brush and pen
 * report changes through callbacks that invalidate the control.
 */
#include "platform/controls/ExtCtrls.h"

#include "platform/controls/StdCtrls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>

namespace
{

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// A widget that leaves its painting to a function and its background to the parent.
class TPaintedWidget : public QWidget
{
public:
    std::function<void(QPainter&)> paint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (paint) {
            QPainter painter(this);
            paint(painter);
        }
    }
};

// The platform's radio buttons: a 13-pixel circle and the caption 4 pixels
// after it. The groups are laid out for them; the wider indicator and gap of
// Qt's own styles cut the longer captions.
class TRadioButtonStyle : public QProxyStyle
{
public:
    // Drawn otherwise in the application's own style.
    TRadioButtonStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 13;
        case PM_RadioButtonLabelSpacing:
            return 4;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// One style serves the buttons of all groups, because QWidget::setStyle does not take ownership.
// It is made on first use, when the application object it copies from must exist. The application
// deletes it as its child, and the QPointer then reads null instead of dangling.
QStyle* RadioButtonStyle()
{
    static QPointer<TRadioButtonStyle> style;
    if (style.isNull()) {
        style = new TRadioButtonStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

// ---------------------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* AOwner)
    : TWinControl(AOwner, new QGroupBox)
{
    // The frame itself takes no focus; the buttons inside do, as UpdateTabStops assigns it.
    Widget()->setFocusPolicy(Qt::NoFocus);
    SetTabStop(true);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    SetBounds(0, 0, 185, 105);
}

void TRadioGroup::CMTextChanged(TMessage& Message)
{
    TWinControl::CMTextChanged(Message);
    static_cast<QGroupBox*>(Widget())->setTitle(QString::fromStdString(Caption()));
}

void TRadioGroup::SetItems(const std::vector<std::string>& items)
{
    // Read before the buttons go, since they hold the selection. It is restored by position, not
    // by text: with index 2 checked, a new list of two items ends with nothing checked.
    const int checked = ItemIndex();
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    items_ = items;
    for (const auto& item : items_) {
        auto* button = new QRadioButton(QString::fromStdString(item), Widget());
        button->setStyle(RadioButtonStyle());
        QObject::connect(button, &QRadioButton::toggled, button, [this] { UpdateTabStops(); });
        // Qt keeps a child hidden when it is added to a parent that is already visible, until it
        // is shown.
        button->show();
        buttons_.push_back(button);
    }
    SetItemIndex(checked);
    ArrangeButtons();
}

void TRadioGroup::SetColumns(int value)
{
    // ArrangeButtons divides by this value, so it must not fall below 1.
    columns_ = std::clamp(value, 1, 16);
    ArrangeButtons();
}

int TRadioGroup::ItemIndex() const
{
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->isChecked())
            return static_cast<int>(i);
    }
    return -1;
}

void TRadioGroup::SetItemIndex(int value)
{
    if (value >= 0 && value < static_cast<int>(buttons_.size())) {
        buttons_[static_cast<size_t>(value)]->setChecked(true);
    } else {
        // Exclusive buttons refuse to be unchecked one by one.
        for (QRadioButton* button : buttons_) {
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
    }
    // Needed even though toggled calls it too: freshly built buttons with none checked emit no
    // signal and would keep Qt's default focus policy.
    UpdateTabStops();
}

void TRadioGroup::UpdateTabStops()
{
    // Tab stops at one button of the group only: the checked one, or the first when ItemIndex
    // gives -1. The others still take focus by a click.
    const int checked = std::max(ItemIndex(), 0);
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFocusPolicy(static_cast<int>(i) == checked ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::BoundsChanged(bool moved, bool sized)
{
    TWinControl::BoundsChanged(moved, sized);
    // A move alone needs no new layout, as the buttons are placed relative to the group box.
    if (sized)
        ArrangeButtons();
}

bool TRadioGroup::WidgetEvent(QWidget* target, QEvent* event)
{
    // The rows follow the height of the font the group gets from its parent.
    if (target == Widget() && event->type() == QEvent::FontChange)
        ArrangeButtons();
    return TWinControl::WidgetEvent(target, event);
}

void TRadioGroup::ArrangeButtons()
{
    if (buttons_.empty())
        return;
    // Below the caption's line the height is shared out evenly among the
    // rows. The width goes to the columns as their captions need it, what
    // is left shared out evenly; captions that cannot all fit share it evenly.
    const int count = static_cast<int>(buttons_.size());
    // Rounded up, so that i / perColumn stays below columns_: 5 buttons in 2 columns give 3 per
    // column, indexes 0 to 2 and 3 to 4. Columns fill from top to bottom.
    const int perColumn = (count + columns_ - 1) / columns_;
    const int textHeight = QFontMetrics(Widget()->font()).height();
    const int width = std::max(Width() - 10, 0);
    std::vector<int> columnWidths(static_cast<size_t>(columns_), 0);
    for (int i = 0; i < count; ++i) {
        int& need = columnWidths[static_cast<size_t>(i / perColumn)];
        need = std::max(need, buttons_[static_cast<size_t>(i)]->sizeHint().width());
    }
    int needed = 0;
    for (const int need : columnWidths)
        needed += need;
    // With a width of 175, needs of 60 and 80 leave 35, so each column gains 17 and they become 77
    // and 97. Needs adding up to 200 give 87 to each. A column without buttons needs 0 but still
    // takes its share.
    for (int& column : columnWidths)
        column = needed <= width ? column + (width - needed) / columns_ : width / columns_;
    const int space = std::max(Height() - textHeight - 5, 0);
    const int rowHeight = space / perColumn;
    // Half of the rows' rounding remainder goes above the first one. At height 105 and text height
    // 16, space is 84; five rows get 16 each, 4 are left, and top is 17 + 2 = 19.
    const int top = textHeight + 1 + (space % perColumn) / 2;
    int left = 8;
    for (int c = 0; c < columns_; ++c) {
        const int columnWidth = columnWidths[static_cast<size_t>(c)];
        for (int i = c * perColumn; i < std::min((c + 1) * perColumn, count); ++i)
            buttons_[static_cast<size_t>(i)]->setGeometry(
                left, (i % perColumn) * rowHeight + top, columnWidth, rowHeight);
        left += columnWidth;
    }
}

// ---------------------------------------------------------------------------

void TShapeBrush::SetColor(TColor value)
{
    // Setting the same value again causes no repaint.
    if (value == color_)
        return;
    color_ = value;
    if (changed_)
        changed_();
}

void TShapePen::SetColor(TColor value)
{
    if (value == color_)
        return;
    color_ = value;
    if (changed_)
        changed_();
}

void TShapePen::SetWidth(int value)
{
    if (value == width_)
        return;
    width_ = value;
    if (changed_)
        changed_();
}

TShape::TShape(TComponent* AOwner)
    : TControl(AOwner, new TPaintedWidget)
{
    // The cast holds because the constructor has just passed a TPaintedWidget to the base.
    static_cast<TPaintedWidget*>(Widget())->paint = [this](QPainter& painter) { PaintShape(painter); };
    brush_.changed_ = [this] { Invalidate(); };
    pen_.changed_ = [this] { Invalidate(); };
    SetBounds(0, 0, 65, 65);
}

void TShape::SetShape(TShapeType value)
{
    if (value == shape_)
        return;
    shape_ = value;
    Invalidate();
}

void TShape::PaintShape(QPainter& painter) const
{
    int x = 0;
    int y = 0;
    int w = Width();
    int h = Height();
    if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
        const int side = std::min(w, h);
        // Centres the square in the longer direction: a 100 by 60 control gets side 60 at x = 20,
        // y = 0.
        x = (w - side) / 2;
        y = (h - side) / 2;
        w = h = side;
    }
    // The outline lies inside the control.
    const int penWidth = std::max(pen_.Width(), 0);
    // Qt centres a stroke on its path, so the path moves in by half the pen. At 65 pixels and pen
    // width 3 the area starts at 1.5 and is 62 wide, and the stroke ends at the control's edge.
    const qreal inset = penWidth / 2.0;
    const QRectF area(x + inset, y + inset, std::max(w - penWidth, 0), std::max(h - penWidth, 0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ToQColor(brush_.Color()));
    // Width 0 needs Qt::NoPen, because a QPen of width 0 still draws a one-pixel line.
    if (penWidth > 0)
        painter.setPen(QPen(ToQColor(pen_.Color()), penWidth));
    else
        painter.setPen(Qt::NoPen);
    // A quarter of the shorter side, taken before the pen is subtracted: 16.25 for a side of 65.
    const qreal radius = std::min(w, h) / 4.0;
    switch (shape_) {
    case stRectangle:
    case stSquare:
        painter.drawRect(area);
        break;
    case stRoundRect:
    case stRoundSquare:
        painter.drawRoundedRect(area, radius, radius);
        break;
    case stEllipse:
    case stCircle:
        painter.drawEllipse(area);
        break;
    }
}
