// A component with the watermark panel's published-property table (same
// names, kinds, defaults, stored rules and order), without a window, so the
// component stream and the watermark file can be tested, fuzzed and measured
// without a display. It counts what streaming does to it.
#pragma once

#include "persist/PanelProperties.h"
#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"

#include <string>
#include <vector>

namespace persist_testing
{

class TPanelStandIn : public TComponent, public TPanelValues
{
public:
    explicit TPanelStandIn(TComponent* owner = nullptr)
        : TComponent(owner)
    {
    }
    const char* ClassName() const override { return "TPicPanel"; }
    const TPropertyTable& PublishedProperties() const override;

    // What streaming did: setter calls, those made in the loading state, and
    // loaded notifications (with the loading state they left behind).
    int Sets = 0;
    int SetsWhileLoading = 0;
    int LoadedCalls = 0;

    // The main window's panel as designed, with a 254 x 58 24-bit watermark.
    void Design(const TBitmap& watermark)
    {
        TPanelValues::Design();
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

// The watermark file's own table, every assignment counted (the picture once
// it is read).
inline const TPropertyTable& TPanelStandIn::PublishedProperties() const
{
    static const TPropertyTable table = MakePanelProperties(ValuesAccess<TPanelStandIn>(
        [](TComponent& c, const TPropInfo&, const TPropValue&) { static_cast<TPanelStandIn&>(c).Count(); }));
    return table;
}

} // namespace persist_testing
