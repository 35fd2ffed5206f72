// The clipboard of a Wayland compositor through its data-control protocol
// (wlroots compositors, KWin): read and written without the keyboard focus,
// which a program's ordinary clipboard needs on Wayland.
#pragma once

#include "platform/x11/Clipboard.h"

#include <memory>

namespace session
{

class DataControlClipboard : public TSessionClipboard
{
public:
    // The seat's clipboard; null when the compositor offers no data control.
    static std::unique_ptr<DataControlClipboard> Create();
    ~DataControlClipboard() override;

    x11::SelectionTargets Targets() override;
    x11::SelectionResult Read(const std::string& type, size_t maxBytes) override;
    bool Offer(const TBitmap& bitmap) override;
    const ImageOffer* Own() const override;

    struct Parts;

private:
    explicit DataControlClipboard(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

} // namespace session
