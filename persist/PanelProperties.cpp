/*
 * Builds the table of published properties through which a panel's values are stored and loaded,
 * and gives plain access to the values of panels that keep them in a TPanelValues.
 * MakePanelProperties turns each row of two static lists into a property whose getter and setter
 * go through the caller's TPanelAccess. A value being set is checked against its row's range, then
 * applied, then reported through the optional assigned callback. SetField can stand at the end of
 * that path and relies on the check having been made.
 */
#include "persist/PanelProperties.h"

#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Picture.h"

#include <iterator>
#include <limits>

// Indexed by the ordinal of TPictureStyle, so the order must match that enumeration; FieldProperty
// hands the list to the Picture_Style property.
const char* const kPictureStyleNames[6]
    = { "ppCentre", "ppTile", "ppStretch", "ppNormal", "ppProportional", "ppOffset" };

namespace
{

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

struct TFieldRow {
    const char* name;
    TPanelField field;
    TPropKind kind;
    int64_t min, max; // what the panel can hold
    std::optional<int64_t> defaultValue; // none: always stored
};

// Every whole-number property but the style, in stream order; the picture
// goes between OffsetY and Picture_Style.
const TFieldRow kBeforePicture[] = {
    { "Left", TPanelField::Left, TPropKind::Integer, kInt32Min, kInt32Max, {} },
    { "Top", TPanelField::Top, TPropKind::Integer, kInt32Min, kInt32Max, {} },
    { "Width", TPanelField::Width, TPropKind::Integer, kInt32Min, kInt32Max, {} },
    { "Height", TPanelField::Height, TPropKind::Integer, kInt32Min, kInt32Max, {} },
    { "Cursor", TPanelField::Cursor, TPropKind::Cursor, std::numeric_limits<TCursor>::min(),
        std::numeric_limits<TCursor>::max(), int64_t { crDefault } },
    { "AutoSize", TPanelField::AutoSize, TPropKind::Boolean, 0, 1, {} },
    { "TabOrder", TPanelField::TabOrder, TPropKind::Integer, kInt32Min, kInt32Max, -1 },
    { "OffsetX", TPanelField::OffsetX, TPropKind::Integer, kInt32Min, kInt32Max, {} },
    { "OffsetY", TPanelField::OffsetY, TPropKind::Integer, kInt32Min, kInt32Max, {} },
};
const TFieldRow kAfterPicture[] = {
    { "Picture_Style", TPanelField::Picture_Style, TPropKind::Enumeration, ppCentre, ppOffset, {} },
    { "Picture_Transparent", TPanelField::Picture_Transparent, TPropKind::Boolean, 0, 1, 0 },
    { "Frame", TPanelField::Frame, TPropKind::Boolean, 0, 1, {} },
    { "Frame_Color", TPanelField::Frame_Color, TPropKind::Color, kInt32Min, kInt32Max, {} },
};

// Looks the property up in the panel's own table at the time of the call, since a setter does not
// hold its own TPropInfo. The result is used without a test, so name must be one that the table
// publishes.
void Assigned(const TPanelAccess& access, TComponent& panel, const char* name, const TPropValue& value)
{
    if (access.assigned != nullptr)
        access.assigned(panel, *FindProperty(panel.PublishedProperties(), name), value);
}

// The lambdas take copies of what they need from row and access, so the finished property does not
// depend on the caller's TPanelAccess staying alive.
TPropInfo FieldProperty(const TFieldRow& row, const TPanelAccess& access)
{
    TPropInfo p;
    p.name = row.name;
    p.kind = row.kind;
    p.defaultValue = row.defaultValue;
    if (row.kind == TPropKind::Enumeration)
        p.enumNames.assign(std::begin(kPictureStyleNames), std::end(kPictureStyleNames));
    p.get
        = [get = access.get, field = row.field](const TComponent& c) -> TPropValue { return get(c, field); };
    p.set = [row, access](TComponent& c, const TPropValue& value) {
        // A value of another type than int64_t, or one outside the row's range, throws before the
        // panel changes: Picture_Style holds 0..5, so 6 is refused.
        const auto* v = std::get_if<int64_t>(&value);
        if (v == nullptr || *v < row.min || *v > row.max)
            throw EPropertyError(msg::InvalidPropertyValue);
        access.set(c, row.field, *v);
        Assigned(access, c, row.name, value);
    };
    return p;
}

} // namespace

TPropertyTable MakePanelProperties(const TPanelAccess& access)
{
    TPropertyTable t;
    for (const TFieldRow& row : kBeforePicture)
        t.push_back(FieldProperty(row, access));
    // Pushed between the two lists because the order of the table is the order in which the
    // properties are written.
    t.push_back(PictureDataProperty(access.picture, access.pictureToLoad,
        [access](TComponent& c, const TPropValue& value) { Assigned(access, c, "Picture.Data", value); }));
    for (const TFieldRow& row : kAfterPicture)
        t.push_back(FieldProperty(row, access));
    return t;
}

// Cursor and Picture_Transparent keep their present values too, so on a panel that has been
// changed this is not a full reset.
void TPanelValues::Design()
{
    Left = kDesignedPanel.Left;
    Top = kDesignedPanel.Top;
    Width = kDesignedPanel.Width;
    Height = kDesignedPanel.Height;
    AutoSize = false;
    TabOrder = kDesignedPanel.TabOrder;
    OffsetX = 0;
    OffsetY = 0;
    Picture_Style = kDesignedPanel.Style;
    Frame = kDesignedPanel.Frame;
    Frame_Color = kDesignedPanel.FrameColor;
}

int64_t GetField(const TPanelValues& p, TPanelField field)
{
    switch (field) {
    case TPanelField::Left:
        return p.Left;
    case TPanelField::Top:
        return p.Top;
    case TPanelField::Width:
        return p.Width;
    case TPanelField::Height:
        return p.Height;
    case TPanelField::Cursor:
        return p.Cursor;
    case TPanelField::AutoSize:
        return p.AutoSize;
    case TPanelField::TabOrder:
        return p.TabOrder;
    case TPanelField::OffsetX:
        return p.OffsetX;
    case TPanelField::OffsetY:
        return p.OffsetY;
    case TPanelField::Picture_Style:
        return p.Picture_Style;
    case TPanelField::Picture_Transparent:
        return p.Picture_Transparent;
    case TPanelField::Frame:
        return p.Frame;
    case TPanelField::Frame_Color:
        return p.Frame_Color;
    }
    // Reached only with a value that is no TPanelField enumerator, as each of those has its case
    // above.
    return 0;
}

void SetField(TPanelValues& p, TPanelField field, int64_t value)
{
    // The cast keeps the low 32 bits, so 4294967296 would become 0. The setter made by
    // FieldProperty checks the range first; a direct caller has to do so itself.
    const auto v = static_cast<int32_t>(value);
    switch (field) {
    case TPanelField::Left:
        p.Left = v;
        break;
    case TPanelField::Top:
        p.Top = v;
        break;
    case TPanelField::Width:
        p.Width = v;
        break;
    case TPanelField::Height:
        p.Height = v;
        break;
    case TPanelField::Cursor:
        p.Cursor = static_cast<TCursor>(v);
        break;
    case TPanelField::AutoSize:
        p.AutoSize = v != 0;
        break;
    case TPanelField::TabOrder:
        p.TabOrder = v;
        break;
    case TPanelField::OffsetX:
        p.OffsetX = v;
        break;
    case TPanelField::OffsetY:
        p.OffsetY = v;
        break;
    case TPanelField::Picture_Style:
        p.Picture_Style = static_cast<TPictureStyle>(v);
        break;
    case TPanelField::Picture_Transparent:
        p.Picture_Transparent = v != 0;
        break;
    case TPanelField::Frame:
        p.Frame = v != 0;
        break;
    case TPanelField::Frame_Color:
        p.Frame_Color = v;
        break;
    }
}
