// The ways the round trip reaches the desktop besides X11, chosen once at
// start from what the session offers: on a Wayland compositor with the
// protocols, keystrokes through a virtual keyboard and the clipboard through
// data control; the hotkey through sway's IPC or, on KDE Plasma, its global
// shortcuts. X11 carries whatever is left.
#pragma once

#include <cstdint>
#include <functional>

// Where the hotkey is registered.
enum class THotkeyPath {
    X11, // a key grab on the X server
    Sway, // a binding through the compositor's IPC
    Kde, // an action of KDE's global-shortcut service
    ByHand, // a Wayland desktop that lets no program register one
};

// Looks at the session and sets the paths up; `pressed` runs for each press
// of a hotkey registered through the compositor.
void ChooseSessionPaths(std::function<void()> pressed);
// Removes what the paths left in the compositor (the hotkey's binding).
void EndSessionPaths();

THotkeyPath HotkeyPath();
// The hotkey through the compositor; false when refused or bound already.
bool RegisterSessionHotkey(uint16_t shortcut);
// False when none was registered.
bool UnregisterSessionHotkey();

// Whether keystrokes go through the compositor's virtual keyboard.
bool SessionKeys();
// Ctrl + a letter through the virtual keyboard (once the person lets go of the hotkey).
void SendSessionCtrlLetter(char letter);
// Whether virtual-keyboard keys wait for the person to let go.
bool SessionKeysWaiting();
