// The radio group and the shape.
#pragma once

#include "platform/controls/Controls.h"

#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QRadioButton;

// A group box of radio buttons, one per item, arranged in Columns columns
// that fill top to bottom. ItemIndex is the checked item, -1 for none.
// The group is one stop of the Tab order: the checked button (or the first
// when none is checked); the arrow keys move between the buttons.
class TRadioGroup : public TWinControl
{
public:
    explicit TRadioGroup(TComponent* AOwner);
    const char* ClassName() const override { return "TRadioGroup"; }

    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(const std::vector<std::string>& items);
    int Columns() const { return columns_; }
    void SetColumns(int value);
    int ItemIndex() const;
    void SetItemIndex(int value);

    // The button of an item (for tests and the layout).
    QRadioButton* Button(int index) const { return buttons_.at(static_cast<size_t>(index)); }

protected:
    void CMTextChanged(TMessage& Message) override;
    void BoundsChanged(bool moved, bool sized) override;
    bool WidgetEvent(QWidget* target, QEvent* event) override;

private:
    void ArrangeButtons();
    void UpdateTabStops();

    std::vector<std::string> items_;
    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
};

// A fill colour or outline of a shape: setting a value repaints the shape.
class TShapeBrush
{
public:
    TColor Color() const { return color_; }
    void SetColor(TColor value);

private:
    friend class TShape;
    std::function<void()> changed_;
    TColor color_ = clWhite;
};

class TShapePen
{
public:
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    int Width() const { return width_; }
    void SetWidth(int value);

private:
    friend class TShape;
    std::function<void()> changed_;
    TColor color_ = clBlack;
    int width_ = 1;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A figure drawn over its parent's background; the parts outside the figure
// show the parent.
class TShape : public TControl
{
public:
    explicit TShape(TComponent* AOwner);
    const char* ClassName() const override { return "TShape"; }

    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType value);
    TShapeBrush& Brush() { return brush_; }
    const TShapeBrush& Brush() const { return brush_; }
    TShapePen& Pen() { return pen_; }
    const TShapePen& Pen() const { return pen_; }

    // Draws the figure with a painter on the control's area.
    void PaintShape(QPainter& painter) const;

private:
    TShapeType shape_ = stRectangle;
    TShapeBrush brush_;
    TShapePen pen_;
};
