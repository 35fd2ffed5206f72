// The watermark panel's published properties, as a watermark file stores
// them: names, kinds, defaults, value ranges and order. The desktop
// program's picture panel, vellumstamp's windowless panel and the tests'
// stand-in all publish this one table, each reaching its own values, so a
// file written by one loads in the others.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/core/Properties.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"

#include <cstdint>

enum TPictureStyle : uint8_t { ppCentre, ppTile, ppStretch, ppNormal, ppProportional, ppOffset };

// The identifiers of the drawing styles, by ordinal ("ppCentre" ...).
extern const char* const kPictureStyleNames[6];

// The panel as the main window is designed: at (80, 56), 265 x 65, first in
// the tab order, drawn proportionally, frame off, red frame colour.
struct TPanelDesign {
    int32_t Left = 80;
    int32_t Top = 56;
    int32_t Width = 265;
    int32_t Height = 65;
    int32_t TabOrder = 0;
    TPictureStyle Style = ppProportional;
    bool Frame = false;
    TColor FrameColor = clRed;
};
inline constexpr TPanelDesign kDesignedPanel {};

// The properties with a whole-number value, in the order they are stored.
enum class TPanelField : uint8_t {
    Left,
    Top,
    Width,
    Height,
    Cursor,
    AutoSize,
    TabOrder,
    OffsetX,
    OffsetY,
    Picture_Style,
    Picture_Transparent,
    Frame,
    Frame_Color,
};

// How one kind of panel reaches its values. `set` is given a value already
// checked against the field's range; `assigned`, when given, is told of
// every property a stream assigns, after it has been applied.
struct TPanelAccess {
    int64_t (*get)(const TComponent& panel, TPanelField field) = nullptr;
    void (*set)(TComponent& panel, TPanelField field, int64_t value) = nullptr;
    const TPicture& (*picture)(const TComponent& panel) = nullptr;
    TPicture& (*pictureToLoad)(TComponent& panel) = nullptr;
    void (*assigned)(TComponent& panel, const TPropInfo& info, const TPropValue& value) = nullptr;
};

// The table, for a panel class's PublishedProperties().
TPropertyTable MakePanelProperties(const TPanelAccess& access);

// The panel's values without a window, as vellumstamp and the tests hold
// them, with the defaults of a panel no file has set.
struct TPanelValues {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 185;
    int32_t Height = 41;
    TCursor Cursor = crDefault;
    bool AutoSize = false;
    int32_t TabOrder = -1;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    TPicture Picture;
    TPictureStyle Picture_Style = ppNormal;
    bool Picture_Transparent = false;
    bool Frame = false;
    TColor Frame_Color = clBlack;

    // As the main window is designed, the picture left as it is.
    void Design();
};

int64_t GetField(const TPanelValues& values, TPanelField field);
void SetField(TPanelValues& values, TPanelField field, int64_t value);

// The access of a component class that holds its values as TPanelValues.
template <class Panel>
TPanelAccess ValuesAccess(void (*assigned)(TComponent&, const TPropInfo&, const TPropValue&))
{
    return {
        [](const TComponent& c, TPanelField f) { return GetField(static_cast<const Panel&>(c), f); },
        [](TComponent& c, TPanelField f, int64_t v) { SetField(static_cast<Panel&>(c), f, v); },
        [](const TComponent& c) -> const TPicture& { return static_cast<const Panel&>(c).Picture; },
        [](TComponent& c) -> TPicture& { return static_cast<Panel&>(c).Picture; },
        assigned,
    };
}
