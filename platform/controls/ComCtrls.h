// The track bar and the hotkey field.
#pragma once

#include "platform/controls/Controls.h"
#include "platform/core/ShortCuts.h"

class QKeyEvent;
class QSlider;

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickStyle { tsNone, tsAuto, tsManual };

// A slider between Min and Max; the arrow keys move it by LineSize, the page
// keys by PageSize. Position is always within Min..Max.
class TTrackBar : public TWinControl
{
public:
    explicit TTrackBar(TComponent* AOwner);
    const char* ClassName() const override { return "TTrackBar"; }

    int Min() const;
    void SetMin(int value);
    int Max() const;
    void SetMax(int value);
    int Position() const;
    void SetPosition(int value);
    int LineSize() const;
    void SetLineSize(int value);
    int PageSize() const;
    void SetPageSize(int value);
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation value);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle value);

    QSlider* SliderWidget() const;

private:
    TTrackBarOrientation orientation_ = trHorizontal;
    TTickStyle tickStyle_ = tsAuto;
};

// The virtual-key code a key event stands for in a hotkey: the key without
// Shift's effect on a US keyboard (Shift+1 is the key 1), the numeric-keypad
// keys as such; 0 for modifier keys and keys that have no code.
unsigned HotKeyVirtualKey(const QKeyEvent& event);

// A field that records the key combination pressed while it has the focus.
// A key pressed without modifiers, or with Shift alone, gets Ctrl added. Tab
// and Shift+Tab move the focus as everywhere else.
class THotKey : public TWinControl
{
public:
    explicit THotKey(TComponent* AOwner);
    const char* ClassName() const override { return "THotKey"; }

    TShortCut HotKey() const { return hotKey_; }
    void SetHotKey(TShortCut value);
    // What the field shows: the shortcut's text, "None" without one.
    std::string DisplayText() const;

protected:
    bool WidgetEvent(QWidget* target, QEvent* event) override;

private:
    TShortCut hotKey_ = 0;
};
