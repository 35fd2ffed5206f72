#include "platform/x11/Hotkeys.h"

#include "platform/controls/Forms.h"
#include "platform/x11/HeldKeys.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

struct Registration {
    HWND window;
    int id;
    UINT modifiers;
    UINT vk;
    unsigned keycode;
    unsigned mask; // X modifier mask, lock modifiers excluded
};

// The modifiers that decide a combination; the locks and mouse buttons in a
// key event's state do not.
constexpr unsigned kComboMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

struct HotkeyState {
    std::vector<Registration> registrations;
    std::unique_ptr<QAbstractNativeEventFilter> filter;
    QPointer<QCoreApplication> filteredApp;
};

HotkeyState& State()
{
    static HotkeyState state;
    return state;
}

unsigned ModifierMask(UINT modifiers)
{
    unsigned mask = 0;
    if (modifiers & MOD_ALT)
        mask |= Mod1Mask;
    if (modifiers & MOD_CONTROL)
        mask |= ControlMask;
    if (modifiers & MOD_SHIFT)
        mask |= ShiftMask;
    if (modifiers & MOD_WIN)
        mask |= Mod4Mask;
    return mask;
}

// The combination with every state of Caps Lock and Num Lock, so the hotkey
// works whichever lock is on.
std::vector<unsigned> LockVariants(Display* display, unsigned mask)
{
    const unsigned numLock = x11::NumLockMask(display);
    std::vector<unsigned> variants = { mask, mask | LockMask };
    if (numLock != 0 && (mask & numLock) == 0) {
        variants.push_back(mask | numLock);
        variants.push_back(mask | numLock | LockMask);
    }
    return variants;
}

void Ungrab(Display* display, const Registration& r)
{
    for (unsigned variant : LockVariants(display, r.mask))
        XUngrabKey(display, static_cast<int>(r.keycode), variant, x11::RootOf(display));
}

void Deliver(const xcb_key_press_event_t& event)
{
    const unsigned mask = event.state & kComboMask;
    std::vector<Registration> hits;
    for (const Registration& r : State().registrations)
        if (r.keycode == event.detail && r.mask == mask)
            hits.push_back(r);
    if (hits.empty())
        return;
    // Our grab holds the keyboard until the key is up: keys the handler sends
    // wait for that, and for the modifiers the person still holds.
    x11::HoldSyntheticKeysWhileDown(event.detail);
    // A handler may register or unregister, so the matches are copied first.
    for (const Registration& r : hits) {
        const LPARAM lParam = static_cast<LPARAM>(r.vk) << 16 | static_cast<LPARAM>(r.modifiers);
        CallGuarded([&] { SendMessageA(r.window, WM_HOTKEY, static_cast<WPARAM>(r.id), lParam); });
    }
}

// Sees the key presses that our grabs send to the root window, before Qt
// (which has no window there) drops them.
class HotkeyFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        Display* display = x11::QtDisplay();
        if (display == nullptr || key->event != x11::RootOf(display))
            return false;
        // A key held down repeats its press (auto-repeat, made detectable
        // below): one press of the hotkey, not several.
        if (type == XCB_KEY_RELEASE)
            x11::HotkeyKeyReleased(key->detail);
        else if (!x11::HeldHotkeyKey(key->detail))
            Deliver(*key);
        return true;
    }
};

void EnsureFilter()
{
    HotkeyState& state = State();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || state.filteredApp == app)
        return;
    if (!state.filter)
        state.filter = std::make_unique<HotkeyFilter>();
    app->installNativeEventFilter(state.filter.get());
    state.filteredApp = app;
    // A held key then repeats as presses alone, without a release before each.
    if (Display* display = x11::QtDisplay()) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
    }
}

} // namespace

bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk)
{
    Display* display = x11::QtDisplay();
    if (display == nullptr)
        return false;
    const unsigned keycode = x11::KeycodeOfVirtualKey(vk);
    if (keycode == 0)
        return false;
    const Registration registration { window, id, modifiers, vk, keycode, ModifierMask(modifiers) };
    HotkeyState& state = State();
    // X lets a client grab its own grab again; the program's own hotkeys must still refuse.
    for (const Registration& r : state.registrations)
        if (r.keycode == keycode && r.mask == registration.mask)
            return false;

    EnsureFilter();
    x11::ErrorTrap trap(display);
    for (unsigned variant : LockVariants(display, registration.mask))
        XGrabKey(display, static_cast<int>(keycode), variant, x11::RootOf(display), False, GrabModeAsync,
            GrabModeAsync);
    if (trap.Finish() != 0) {
        // Another client holds one of the variants (BadAccess): release the
        // ones we got, so a failed registration leaves nothing behind.
        x11::ErrorTrap cleanup(display);
        Ungrab(display, registration);
        cleanup.Finish();
        return false;
    }
    state.registrations.push_back(registration);
    return true;
}

bool UnregisterHotKey(HWND window, int id)
{
    HotkeyState& state = State();
    Display* display = x11::QtDisplay();
    bool found = false;
    for (auto it = state.registrations.begin(); it != state.registrations.end();) {
        if (it->window == window && it->id == id) {
            if (display != nullptr)
                Ungrab(display, *it);
            it = state.registrations.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (found && display != nullptr)
        XFlush(display);
    return found;
}
