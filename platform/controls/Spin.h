// The spin edit: a number field with up and down arrows.
#pragma once

#include "platform/controls/Controls.h"

#include <string>

class QLineEdit;
class QToolButton;

// Value is the number in the text field, or MinValue when the text is no
// number; it is not limited while the user types. The arrows and the arrow
// keys step by Increment within MinValue..MaxValue; leaving the field brings
// a number outside that range back into it. Typed characters other than
// digits, signs and the decimal separator are refused with a beep.
class TSpinEdit : public TWinControl
{
public:
    explicit TSpinEdit(TComponent* AOwner);
    const char* ClassName() const override { return "TSpinEdit"; }

    int Value() const;
    // Shows the value limited to MinValue..MaxValue (when they differ).
    void SetValue(int value);
    int MinValue() const { return minValue_; }
    void SetMinValue(int value) { minValue_ = value; }
    int MaxValue() const { return maxValue_; }
    void SetMaxValue(int value) { maxValue_ = value; }
    int Increment() const { return increment_; }
    void SetIncrement(int value) { increment_ = value; }
    std::string Text() const;
    void SetText(const std::string& value);

    QLineEdit* EditWidget() const { return edit_; }

protected:
    bool WidgetEvent(QWidget* target, QEvent* event) override;
    void BoundsChanged(bool moved, bool sized) override;

private:
    int CheckValue(int value) const;
    void Step(int delta);
    void ArrangeParts();

    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    int minValue_ = 0;
    int maxValue_ = 100;
    int increment_ = 1;
};
