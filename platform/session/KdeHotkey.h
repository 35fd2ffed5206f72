// The hotkey on KDE Plasma through its global-shortcut service, KGlobalAccel
// (D-Bus service org.kde.kglobalaccel), as its D-Bus interface documents it:
// the program registers one action of its own component and sets the
// combination on it; the service reports presses through the component's
// globalShortcutPressed signal. The combination shows up, and can be
// changed, in System Settings, Shortcuts. Letters, digits and F1-F24 with
// their modifiers can be registered; a combination another action holds is
// refused.
#pragma once

#include "platform/session/SessionHotkey.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace session
{

class KdeHotkey : public SessionHotkey
{
public:
    // Null when the session bus has no KGlobalAccel.
    static std::unique_ptr<KdeHotkey> Create(std::function<void()> pressed);
    ~KdeHotkey() override;
    KdeHotkey(const KdeHotkey&) = delete;
    KdeHotkey& operator=(const KdeHotkey&) = delete;

    bool Register(uint16_t shortcut) override;
    bool Unregister() override;

    struct Parts;

private:
    explicit KdeHotkey(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// The combination as the Qt key code KGlobalAccel takes (modifiers | key); 0: none.
int QtKeyCode(uint16_t shortcut);

} // namespace session
