/*
 * Holds the one set of session services for keys, clipboard and hotkey, chosen at run time.
 * ChooseSessionPaths fills it; the functions below forward to it, and answer false or do nothing
 * where a service is absent, which lets callers take the X11 way instead.
 */
#include "desktop/SessionPaths.h"

#include "platform/session/DataControlClipboard.h"
#include "platform/session/KdeHotkey.h"
#include "platform/session/SwayHotkey.h"
#include "platform/session/VirtualKeyboard.h"
#include "platform/session/WaylandConnection.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/HeldKeys.h"

#include <cstdlib>
#include <memory>

namespace
{

struct Paths {
    std::unique_ptr<session::VirtualKeyboard> keyboard;
    std::unique_ptr<session::DataControlClipboard> clipboard;
    std::unique_ptr<session::SessionHotkey> hotkey;
    THotkeyPath hotkeyPath = THotkeyPath::X11;
    bool wayland = false;
};

Paths& State()
{
    static Paths paths;
    return paths;
}

} // namespace

void ChooseSessionPaths(std::function<void()> pressed)
{
    // Choosing again starts from a blank state, so earlier services are gone before new ones are
    // created.
    EndSessionPaths();
    Paths& paths = State();
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    // An empty WAYLAND_DISPLAY counts as unset, and a set one counts only if the connection is
    // open.
    paths.wayland
        = waylandDisplay != nullptr && *waylandDisplay != '\0' && session::Wayland().display != nullptr;
    if (paths.wayland) {
        paths.keyboard = session::VirtualKeyboard::Create();
        paths.clipboard = session::DataControlClipboard::Create();
        UseSessionClipboard(paths.clipboard.get());
    }
    // Hold comes before pressed, so that keys sent by the handler already wait.
    paths.hotkey = session::SwayHotkey::Create(
        [pressed] {
            // The keys wait for the release, which the compositor reports too.
            if (State().keyboard)
                State().keyboard->Hold();
            if (pressed)
                pressed();
        },
        [] {
            if (State().keyboard)
                State().keyboard->Release();
        });
    if (paths.hotkey) {
        paths.hotkeyPath = THotkeyPath::Sway;
        return;
    }
    if (!paths.wayland)
        return; // a key grab does
    // KDE's service reports presses alone.
    paths.hotkey = session::KdeHotkey::Create([pressed] {
        // The virtual keyboard is not held here, since no release would arrive to end the hold.
        if (!State().keyboard)
            x11::HoldSyntheticKeysWhileModifiersDown();
        if (pressed)
            pressed();
    });
    paths.hotkeyPath = paths.hotkey ? THotkeyPath::Kde : THotkeyPath::ByHand;
}

void EndSessionPaths()
{
    Paths& paths = State();
    // The clipboard was handed over as a plain pointer, so it is withdrawn before its owner is
    // destroyed.
    UseSessionClipboard(nullptr);
    paths = Paths {};
}

THotkeyPath HotkeyPath()
{
    return State().hotkeyPath;
}

bool RegisterSessionHotkey(uint16_t shortcut)
{
    return State().hotkey && State().hotkey->Register(shortcut);
}

bool UnregisterSessionHotkey()
{
    return State().hotkey && State().hotkey->Unregister();
}

bool SessionKeys()
{
    return State().keyboard != nullptr;
}

void SendSessionCtrlLetter(char letter)
{
    if (State().keyboard)
        State().keyboard->SendCtrlLetter(letter);
}

bool SessionKeysWaiting()
{
    return State().keyboard && State().keyboard->KeysWaiting();
}
