// The hotkey on sway and other compositors that speak its i3-compatible IPC
// ($SWAYSOCK): the combination is bound to a command that does nothing
// ("nop"), once for its press and once for its release, and the program
// hears of both through binding events. A binding left behind by a program
// that ended without removing it still does nothing; binding again replaces
// it rather than adding another.
#pragma once

#include "platform/session/SessionHotkey.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace session
{

class SwayHotkey : public SessionHotkey
{
public:
    // Connected to the compositor named by $SWAYSOCK; null when there is none.
    static std::unique_ptr<SwayHotkey> Create(std::function<void()> pressed, std::function<void()> released);
    ~SwayHotkey() override;
    SwayHotkey(const SwayHotkey&) = delete;
    SwayHotkey& operator=(const SwayHotkey&) = delete;

    bool Register(uint16_t shortcut) override;
    bool Unregister() override;

    struct Parts;

private:
    explicit SwayHotkey(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// The combination in sway's words ("Ctrl+Shift+F12"); empty for a key that has none.
std::string SwayCombination(uint16_t shortcut);

} // namespace session
