// The standard controls: label, button, check box, combo box and group box,
// each over the Qt widget of the same purpose, with the platform's property
// names. Setting a value from the program raises no event; only the user's
// actions do (OnClick).
#pragma once

#include "platform/controls/Controls.h"

#include <string>
#include <vector>

class QComboBox;
class QLabel;

// Sets a widget's font and text colour from a TFont (Qt keeps the colour in
// the palette, not in the font).
void ApplyFont(QWidget* widget, const TFont& font);

// Makes Tab visit the windowed controls under `root` in the order of their
// TabOrder, depth first, as the platform does; controls without TabStop are
// left out.
void ApplyTabOrder(TWinControl& root);

// A text without a window of its own. With AutoSize (on by default, as on
// the platform) it takes the size of its caption in its font, keeping its
// left and top, so no font cuts a caption short.
class TLabel : public TControl
{
public:
    explicit TLabel(TComponent* AOwner);
    const char* ClassName() const override { return "TLabel"; }
    void SetFont(const TFont& value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);

protected:
    void CMTextChanged(TMessage& Message) override;
    bool WidgetEvent(QWidget* target, QEvent* event) override;

private:
    void AdjustBounds();

    QLabel* label_;
    bool autoSize_ = true;
};

class TButton : public TWinControl
{
public:
    explicit TButton(TComponent* AOwner);
    const char* ClassName() const override { return "TButton"; }

    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value) { cancel_ = value; }

protected:
    void CMTextChanged(TMessage& Message) override;

private:
    bool default_ = false;
    bool cancel_ = false;
};

class TCheckBox : public TWinControl
{
public:
    explicit TCheckBox(TComponent* AOwner);
    const char* ClassName() const override { return "TCheckBox"; }

    bool Checked() const;
    void SetChecked(bool value);

protected:
    void CMTextChanged(TMessage& Message) override;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// A list with a text field. With csDropDown the field can be edited: a typed
// beginning is completed to the first item that starts with it (any case),
// and that item becomes the selected one; a text that begins no item
// selects none.
class TComboBox : public TWinControl
{
public:
    explicit TComboBox(TComponent* AOwner);
    const char* ClassName() const override { return "TComboBox"; }

    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle value);
    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(const std::vector<std::string>& items);
    // -1 when no item is selected; setting -1 or an index outside the list
    // clears the selection and the text.
    int ItemIndex() const;
    void SetItemIndex(int value);
    std::string Text() const;
    void SetText(const std::string& value);
    // Rows shown when the list drops down.
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int value);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int value);
    void SetFont(const TFont& value);

    QComboBox* ComboWidget() const;

protected:
    bool WidgetEvent(QWidget* target, QEvent* event) override;

private:
    void TextEdited(const QString& text);

    std::vector<std::string> items_;
    TComboBoxStyle style_ = csDropDown;
    int dropDownCount_ = 8;
    int itemHeight_ = 13;
    bool erasing_ = false; // the last key took characters away: no completion
};

class TGroupBox : public TWinControl
{
public:
    explicit TGroupBox(TComponent* AOwner);
    const char* ClassName() const override { return "TGroupBox"; }

protected:
    void CMTextChanged(TMessage& Message) override;
};
