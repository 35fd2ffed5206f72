/*
 * Puts a thin property layer over Qt widgets: each constructor creates its widget and hands it to
 * the base class, and later calls reach it through Widget(), cast back to the type the constructor
 * made. A caption change arrives in CMTextChanged, which copies Caption() into the widget. User
 * actions travel the other way, from Qt signals through CallGuarded to Click() or TextEdited().
 * The combo box also blocks its widget's signals while the program, or its own completion, changes
 * the selection. Separate helpers carry fonts into widgets and turn TabOrder values into Qt's tab
 * chain.
 */
#include "platform/controls/StdCtrls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace
{

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QString ToQString(const std::string& text)
{
    return QString::fromStdString(text);
}

// The widgets of one control that Tab may visit, in their own order.
void AddFocusWidgets(QWidget* widget, std::vector<QWidget*>& chain)
{
    // The descent stops at a widget that takes Tab itself, so its inner parts don't become extra
    // stops.
    if (widget->focusPolicy() & Qt::TabFocus) {
        chain.push_back(widget);
        return;
    }
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Popups are windows of their own, and a widget with a focus proxy passes its focus on, so
        // neither is a stop.
        if (w != nullptr && !w->isWindow() && w->focusProxy() == nullptr)
            AddFocusWidgets(w, chain);
    }
}

void CollectTabChain(TWinControl& parent, std::vector<QWidget*>& chain)
{
    std::vector<TWinControl*> children;
    for (int i = 0; i < parent.ControlCount(); ++i) {
        if (auto* w = dynamic_cast<TWinControl*>(parent.Controls(i)))
            children.push_back(w);
    }
    // Stable, so controls with equal TabOrder keep their order in Controls(): orders 2, 0, 0 give
    // the second, the third, then the first.
    std::stable_sort(children.begin(), children.end(),
        [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* child : children) {
        if (child->TabStop() && child->Widget() != nullptr)
            AddFocusWidgets(child->Widget(), chain);
        // Runs even when the child has no TabStop, because controls inside it may still have one.
        CollectTabChain(*child, chain);
    }
}

} // namespace

void ApplyFont(QWidget* widget, const TFont& font)
{
    widget->setFont(font.ToQFont());
    QPalette palette = widget->palette();
    const QColor color = ToQColor(font.Color);
    // The Disabled group is left alone, so a disabled control keeps its usual greyed text.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setColor(group, role, color);
    }
    widget->setPalette(palette);
}

void ApplyTabOrder(TWinControl& root)
{
    std::vector<QWidget*> chain;
    CollectTabChain(root, chain);
    // Links neighbours pairwise: A, B, C gives A to B, then B to C. A chain of none or one needs
    // no call.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// ---------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner)
    : TControl(AOwner, new QLabel)
    , label_(static_cast<QLabel*>(Widget()))
{
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without this Qt would guess the format, and a caption containing tags could be shown as rich
    // text.
    label_->setTextFormat(Qt::PlainText);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    SetBounds(0, 0, 65, 17);
}

void TLabel::SetFont(const TFont& value)
{
    TControl::SetFont(value);
    // Must come before AdjustBounds, which measures with the widget's own font.
    ApplyFont(label_, value);
    AdjustBounds();
}

void TLabel::SetAutoSize(bool value)
{
    // Turning it on resizes the label at once; turning it off leaves the present size.
    autoSize_ = value;
    AdjustBounds();
}

void TLabel::CMTextChanged(TMessage& Message)
{
    TControl::CMTextChanged(Message);
    label_->setText(ToQString(Caption()));
    AdjustBounds();
}

bool TLabel::WidgetEvent(QWidget* target, QEvent* event)
{
    // The font may come from the parent, when the label is placed.
    if (target == label_ && event->type() == QEvent::FontChange)
        AdjustBounds();
    return TControl::WidgetEvent(target, event);
}

void TLabel::AdjustBounds()
{
    if (!autoSize_)
        return;
    const QFontMetrics metrics(label_->font());
    // An empty caption gives width 0 but still the height of one line.
    SetBounds(Left(), Top(), metrics.horizontalAdvance(label_->text()), metrics.height());
}

// ---------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner, new QPushButton)
{
    auto* button = static_cast<QPushButton*>(Widget());
    // In a dialog Qt makes push buttons auto-default, which would let Enter press whichever one
    // has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
    // The click comes from the widget (mouse or Space), not from the raw presses.
    SetControlStyle(ControlStyle() & ~csClickEvents);
    QObject::connect(button, &QPushButton::clicked, button, [this] { CallGuarded([this] { Click(); }); });
    SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool value)
{
    default_ = value;
    static_cast<QPushButton*>(Widget())->setDefault(value);
}

void TButton::CMTextChanged(TMessage& Message)
{
    TWinControl::CMTextChanged(Message);
    static_cast<QPushButton*>(Widget())->setText(ToQString(Caption()));
}

// ---------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner)
    : TWinControl(AOwner, new QCheckBox)
{
    auto* box = static_cast<QCheckBox*>(Widget());
    box->setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    // Uses clicked rather than toggled, since toggled would also fire when SetChecked changes the
    // state. The box already has its new state when Click() runs.
    QObject::connect(box, &QCheckBox::clicked, box, [this] { CallGuarded([this] { Click(); }); });
    SetBounds(0, 0, 97, 17);
}

bool TCheckBox::Checked() const
{
    return static_cast<QCheckBox*>(Widget())->isChecked();
}

void TCheckBox::SetChecked(bool value)
{
    static_cast<QCheckBox*>(Widget())->setChecked(value);
}

void TCheckBox::CMTextChanged(TMessage& Message)
{
    TWinControl::CMTextChanged(Message);
    static_cast<QCheckBox*>(Widget())->setText(ToQString(Caption()));
}

// ---------------------------------------------------------------------------

TComboBox::TComboBox(TComponent* AOwner)
    : TWinControl(AOwner, new QComboBox)
{
    QComboBox* combo = ComboWidget();
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->setMaxVisibleItems(dropDownCount_);
    SetTabStop(true);
    // Needed although style_ already holds this value: a new QComboBox is not editable, and this
    // call creates and wires the line edit.
    SetStyle(csDropDown);
    SetBounds(0, 0, 145, 21);
}

QComboBox* TComboBox::ComboWidget() const
{
    return static_cast<QComboBox*>(Widget());
}

void TComboBox::SetStyle(TComboBoxStyle value)
{
    style_ = value;
    QComboBox* combo = ComboWidget();
    const bool editable = value == csDropDown;
    // Also keeps the same line edit from being connected twice, which would run TextEdited twice
    // for each edit.
    if (combo->isEditable() == editable)
        return;
    combo->setEditable(editable);
    if (!editable)
        return;
    // Completion is ours (first match, any case, the item becomes selected);
    // typed texts never become new items.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    QLineEdit* edit = combo->lineEdit();
    // Qt makes a new line edit each time the combo becomes editable, so the watching, the
    // connection and the font are set up anew each time.
    WatchWidget(edit);
    QObject::connect(edit, &QLineEdit::textEdited, combo,
        [this](const QString& text) { CallGuarded([&] { TextEdited(text); }); });
    ApplyFont(edit, Font());
}

void TComboBox::SetItems(const std::vector<std::string>& items)
{
    items_ = items;
    QComboBox* combo = ComboWidget();
    // Taken before clear(), which would empty the field; typed text thus survives a new list.
    const QString text = combo->currentText();
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& item : items_)
        combo->addItem(ToQString(item));
    // Qt may select the first item added to an empty combo; this undoes that.
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->setEditText(text);
}

int TComboBox::ItemIndex() const
{
    return ComboWidget()->currentIndex();
}

void TComboBox::SetItemIndex(int value)
{
    QComboBox* combo = ComboWidget();
    const QSignalBlocker block(combo);
    // With three items 0 to 2 are valid; -1 and 3 both clear.
    if (value < 0 || value >= combo->count()) {
        combo->setCurrentIndex(-1);
        // Typed text can stand while the index is already -1, so resetting the index alone might
        // not remove it.
        if (combo->isEditable())
            combo->setEditText(QString());
        return;
    }
    combo->setCurrentIndex(value);
}

std::string TComboBox::Text() const
{
    return ComboWidget()->currentText().toStdString();
}

void TComboBox::SetText(const std::string& value)
{
    QComboBox* combo = ComboWidget();
    const QSignalBlocker block(combo);
    // MatchFixedString ignores case, so "apple" finds "Apple". An editable field then still shows
    // "apple", as the text is put back after the index; a list-only combo shows the item, or
    // nothing when none matches.
    const int index = combo->findText(ToQString(value), Qt::MatchFixedString);
    if (!combo->isEditable()) {
        combo->setCurrentIndex(index);
        return;
    }
    combo->setCurrentIndex(index);
    combo->setEditText(ToQString(value));
}

void TComboBox::SetDropDownCount(int value)
{
    // Zero and negative counts become 1.
    dropDownCount_ = std::max(value, 1);
    ComboWidget()->setMaxVisibleItems(dropDownCount_);
}

void TComboBox::SetItemHeight(int value)
{
    itemHeight_ = value;
    ComboWidget()->view()->setStyleSheet(QString("QAbstractItemView::item { height: %1px; }").arg(value));
}

void TComboBox::SetFont(const TFont& value)
{
    TWinControl::SetFont(value);
    ApplyFont(ComboWidget(), value);
    // Null in the list-only style, which has no line edit.
    if (QLineEdit* edit = ComboWidget()->lineEdit())
        ApplyFont(edit, value);
}

bool TComboBox::WidgetEvent(QWidget* target, QEvent* event)
{
    QLineEdit* edit = ComboWidget()->lineEdit();
    if (edit != nullptr && target == edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Noted at the key press so that TextEdited can consult it when the text changes; it holds
        // until the next key press in the field.
        erasing_ = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    }
    return TWinControl::WidgetEvent(target, event);
}

void TComboBox::TextEdited(const QString& text)
{
    QComboBox* combo = ComboWidget();
    QLineEdit* edit = combo->lineEdit();
    const QSignalBlocker block(combo);
    int match = -1;
    // Every item starts with an empty text, so without this check clearing the field would select
    // the first item.
    for (int i = 0; i < combo->count() && !text.isEmpty(); ++i) {
        const QString item = combo->itemText(i);
        // After an erasing key only a whole match counts; otherwise Backspace on a completed text
        // would bring the removed part straight back.
        const bool fits = erasing_ ? item.compare(text, Qt::CaseInsensitive) == 0
                                   : item.startsWith(text, Qt::CaseInsensitive);
        if (fits) {
            match = i;
            break;
        }
    }
    // Read before setCurrentIndex, which may rewrite the field and move the cursor.
    const int cursor = edit->cursorPosition();
    combo->setCurrentIndex(match);
    if (match < 0 || erasing_) {
        // setText does not emit textEdited, so this handler is not entered again.
        edit->setText(text);
        edit->setCursorPosition(cursor);
        return;
    }
    // The item's text, its completed part selected so that typing on replaces it.
    const QString item = combo->itemText(match);
    edit->setText(item);
    // The negative length selects backwards from the end, leaving the cursor after the typed part.
    // For "Ap" and "Apple" it starts at 5 with length -3: "ple" is selected and the cursor is at
    // 2.
    edit->setSelection(static_cast<int>(item.size()), static_cast<int>(text.size() - item.size()));
}

// ---------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* AOwner)
    : TWinControl(AOwner, new QGroupBox)
{
    // The frame is no Tab stop itself; CollectTabChain still visits the controls inside it.
    Widget()->setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 185, 105);
}

void TGroupBox::CMTextChanged(TMessage& Message)
{
    TWinControl::CMTextChanged(Message);
    static_cast<QGroupBox*>(Widget())->setTitle(ToQString(Caption()));
}
