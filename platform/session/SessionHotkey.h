// A hotkey that the desktop registers for the program (a compositor's
// binding, a global-shortcut service), where no key grab of ours can be had.
#pragma once

#include <cstdint>

namespace session
{

class SessionHotkey
{
public:
    virtual ~SessionHotkey() = default;
    // Registers the combination of a shortcut value (virtual key | 0x2000
    // Shift | 0x4000 Ctrl | 0x8000 Alt); false when it is registered already
    // or the desktop refuses it.
    virtual bool Register(uint16_t shortcut) = 0;
    // Removes it; false when none was registered.
    virtual bool Unregister() = 0;
};

} // namespace session
