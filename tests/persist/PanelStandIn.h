// A component with the watermark panel's published-property table (same
// names, kinds, defaults, stored rules and order), without a window, so the
// component stream and the watermark file can be tested, fuzzed and measured
// without a display. It counts what streaming does to it.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"

#include <string>
#include <vector>

namespace persist_testing
{

enum TStandInStyle { ppCentre, ppTile, ppStretch, ppNormal, ppProportional, ppOffset };

class TPanelStandIn : public TComponent
{
public:
    explicit TPanelStandIn(TComponent* owner = nullptr)
        : TComponent(owner)
    {
    }
    const char* ClassName() const override { return "TPicPanel"; }
    const TPropertyTable& PublishedProperties() const override;

    int Left = 0, Top = 0, Width = 185, Height = 41;
    int Cursor = crDefault;
    bool AutoSize = false;
    int TabOrder = -1;
    int OffsetX = 0, OffsetY = 0;
    TPicture Picture;
    int Picture_Style = ppNormal;
    bool Picture_Transparent = false;
    bool Frame = false;
    TColor Frame_Color = clBlack;

    // What streaming did: setter calls, those made in the loading state, and
    // loaded notifications (with the loading state they left behind).
    int Sets = 0;
    int SetsWhileLoading = 0;
    int LoadedCalls = 0;

    // The main window's panel as designed: 254 x 58 24-bit watermark at
    // (80, 56), 265 x 65, first in the tab order, ppProportional, frame off, clRed.
    void Design(const TBitmap& watermark)
    {
        Left = 80;
        Top = 56;
        Width = 265;
        Height = 65;
        TabOrder = 0;
        Picture_Style = ppProportional;
        Frame = false;
        Frame_Color = clRed;
        Picture.SetGraphic(&watermark);
    }

    void Count()
    {
        ++Sets;
        if (Loading())
            ++SetsWhileLoading;
    }

protected:
    void Loaded() override { ++LoadedCalls; }
};

inline TPanelStandIn& self(TComponent& c)
{
    return static_cast<TPanelStandIn&>(c);
}
inline const TPanelStandIn& self(const TComponent& c)
{
    return static_cast<const TPanelStandIn&>(c);
}

// An int-valued property reached through a member pointer.
template <class T>
TPropInfo standInProp(const char* name, TPropKind kind, T TPanelStandIn::*field,
    std::optional<int64_t> defaultValue = std::nullopt)
{
    TPropInfo info;
    info.name = name;
    info.kind = kind;
    info.defaultValue = defaultValue;
    info.get = [field](const TComponent& c) -> TPropValue { return int64_t(self(c).*field); };
    info.set = [field](TComponent& c, const TPropValue& v) {
        self(c).Count();
        self(c).*field = static_cast<T>(std::get<int64_t>(v));
    };
    return info;
}

inline const TPropertyTable& TPanelStandIn::PublishedProperties() const
{
    static const TPropertyTable table = [] {
        TPropertyTable t;
        t.push_back(standInProp("Left", TPropKind::Integer, &TPanelStandIn::Left));
        t.push_back(standInProp("Top", TPropKind::Integer, &TPanelStandIn::Top));
        t.push_back(standInProp("Width", TPropKind::Integer, &TPanelStandIn::Width));
        t.push_back(standInProp("Height", TPropKind::Integer, &TPanelStandIn::Height));
        t.push_back(standInProp("Cursor", TPropKind::Cursor, &TPanelStandIn::Cursor, crDefault));
        t.push_back(standInProp("AutoSize", TPropKind::Boolean, &TPanelStandIn::AutoSize));
        t.push_back(standInProp("TabOrder", TPropKind::Integer, &TPanelStandIn::TabOrder, -1));
        t.push_back(standInProp("OffsetX", TPropKind::Integer, &TPanelStandIn::OffsetX));
        t.push_back(standInProp("OffsetY", TPropKind::Integer, &TPanelStandIn::OffsetY));

        // As the panel has it, counted once the picture is read.
        t.push_back(
            PictureDataProperty([](const TComponent& c) -> const TPicture& { return self(c).Picture; },
                [](TComponent& c) -> TPicture& { return self(c).Picture; },
                [](TComponent& c, const TPropValue&) { self(c).Count(); }));

        TPropInfo style = standInProp("Picture_Style", TPropKind::Enumeration, &TPanelStandIn::Picture_Style);
        style.enumNames = { "ppCentre", "ppTile", "ppStretch", "ppNormal", "ppProportional", "ppOffset" };
        t.push_back(std::move(style));
        t.push_back(
            standInProp("Picture_Transparent", TPropKind::Boolean, &TPanelStandIn::Picture_Transparent, 0));
        t.push_back(standInProp("Frame", TPropKind::Boolean, &TPanelStandIn::Frame));
        t.push_back(standInProp("Frame_Color", TPropKind::Color, &TPanelStandIn::Frame_Color));
        return t;
    }();
    return table;
}

} // namespace persist_testing
