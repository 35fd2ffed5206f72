// Keystrokes into the focused Wayland application through the compositor's
// virtual-keyboard protocol (wlroots compositors: sway, Hyprland, river,
// labwc...). The keyboard carries a US keymap of its own and declares its
// own modifiers, so keys the person still holds on theirs do not mix in.
#pragma once

#include <memory>
#include <string>

namespace session
{

class VirtualKeyboard
{
public:
    // A virtual keyboard on the compositor's seat; null when it offers none.
    static std::unique_ptr<VirtualKeyboard> Create();
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // Ctrl + a letter (A-Z), down and up: now, or once the hotkey is let go.
    void SendCtrlLetter(char letter);
    // The person pressed the hotkey: keys wait until Release().
    void Hold() { held_ = true; }
    // The person let go of the hotkey: what waits goes out.
    void Release();
    // Whether keys wait for the person to let go.
    bool KeysWaiting() const { return !waiting_.empty(); }

private:
    struct Parts;
    explicit VirtualKeyboard(std::unique_ptr<Parts> parts);
    void Type(char letter);

    std::unique_ptr<Parts> parts_;
    bool held_ = false;
    std::string waiting_; // letters to type once the person lets go
};

} // namespace session
