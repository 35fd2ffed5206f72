/*
 * Translates virtual-key codes to X keysyms and on to keycodes, and characters back to virtual
 * keys. Sending a key, querying a key and finding a hotkey's keycode share the forward mapping in
 * KeysymsOf, so they agree on which keysyms a code means. VkKeyScanA goes the other way, through
 * the keysym a key carries without modifiers. No state is kept here; without a display the
 * functions that need one do nothing or return 0 or -1.
 */
#include "platform/x11/Keyboard.h"

#include "platform/x11/HeldKeys.h"
#include "platform/x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <initializer_list>

namespace
{

// The keysyms a virtual key stands for, the preferred one first (a plain
// Ctrl presses the left Control key). Keys named by their US-layout
// character (the OEM keys) follow the character, not the position.
struct VirtualKeySyms {
    unsigned vk;
    std::array<KeySym, 2> syms; // NoSymbol: unused
};

// Searched from the top in both directions, so the first match wins. Digits, letters, numpad
// digits and function keys are absent because both lookup functions compute them from ranges; a
// change to a range belongs in both. An omitted second keysym is zero-filled, which equals
// NoSymbol.
constexpr VirtualKeySyms kNamedKeys[] = {
    { VK_BACK, { XK_BackSpace } },
    { VK_TAB, { XK_Tab, XK_ISO_Left_Tab } },
    { VK_CLEAR, { XK_Clear, XK_KP_Begin } },
    { VK_RETURN, { XK_Return, XK_KP_Enter } },
    { VK_SHIFT, { XK_Shift_L, XK_Shift_R } },
    { VK_CONTROL, { XK_Control_L, XK_Control_R } },
    { VK_MENU, { XK_Alt_L, XK_Alt_R } },
    { VK_PAUSE, { XK_Pause } },
    { VK_CAPITAL, { XK_Caps_Lock } },
    { VK_ESCAPE, { XK_Escape } },
    { VK_SPACE, { XK_space } },
    { VK_PRIOR, { XK_Prior } },
    { VK_NEXT, { XK_Next } },
    { VK_END, { XK_End } },
    { VK_HOME, { XK_Home } },
    { VK_LEFT, { XK_Left } },
    { VK_UP, { XK_Up } },
    { VK_RIGHT, { XK_Right } },
    { VK_DOWN, { XK_Down } },
    { VK_SELECT, { XK_Select } },
    { VK_EXECUTE, { XK_Execute } },
    { VK_SNAPSHOT, { XK_Print } },
    { VK_INSERT, { XK_Insert } },
    { VK_DELETE, { XK_Delete } },
    { VK_HELP, { XK_Help } },
    { VK_LWIN, { XK_Super_L } },
    { VK_RWIN, { XK_Super_R } },
    { VK_APPS, { XK_Menu } },
    { VK_MULTIPLY, { XK_KP_Multiply } },
    { VK_ADD, { XK_KP_Add } },
    { VK_SEPARATOR, { XK_KP_Separator } },
    { VK_SUBTRACT, { XK_KP_Subtract } },
    { VK_DECIMAL, { XK_KP_Decimal } },
    { VK_DIVIDE, { XK_KP_Divide } },
    { VK_NUMLOCK, { XK_Num_Lock } },
    { VK_SCROLL, { XK_Scroll_Lock } },
    { VK_LSHIFT, { XK_Shift_L } },
    { VK_RSHIFT, { XK_Shift_R } },
    { VK_LCONTROL, { XK_Control_L } },
    { VK_RCONTROL, { XK_Control_R } },
    { VK_LMENU, { XK_Alt_L } },
    { VK_RMENU, { XK_Alt_R, XK_ISO_Level3_Shift } },
    { VK_OEM_1, { XK_semicolon } },
    { VK_OEM_PLUS, { XK_equal } },
    { VK_OEM_COMMA, { XK_comma } },
    { VK_OEM_MINUS, { XK_minus } },
    { VK_OEM_PERIOD, { XK_period } },
    { VK_OEM_2, { XK_slash } },
    { VK_OEM_3, { XK_grave } },
    { VK_OEM_4, { XK_bracketleft } },
    { VK_OEM_5, { XK_backslash } },
    { VK_OEM_6, { XK_bracketright } },
    { VK_OEM_7, { XK_apostrophe } },
    { VK_OEM_102, { XK_less } },
};

// Every keysym of a virtual key, in order of preference.
std::array<KeySym, 2> KeysymsOf(unsigned vk)
{
    if (vk >= '0' && vk <= '9')
        return { XK_0 + (vk - '0'), NoSymbol };
    // Letters map to the lowercase keysym, the one their key carries unshifted: 'C' gives XK_a +
    // 2, XK_c.
    if (vk >= 'A' && vk <= 'Z')
        return { XK_a + (vk - 'A'), NoSymbol };
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return { XK_KP_0 + (vk - VK_NUMPAD0), NoSymbol };
    if (vk >= VK_F1 && vk <= VK_F24)
        return { XK_F1 + (vk - VK_F1), NoSymbol };
    for (const auto& key : kNamedKeys)
        if (key.vk == vk)
            return key.syms;
    return { NoSymbol, NoSymbol };
}

// The virtual key whose key carries this keysym unshifted; 0: none.
unsigned VirtualKeyOfBaseKeysym(KeySym sym)
{
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<unsigned>('0' + (sym - XK_0));
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<unsigned>('A' + (sym - XK_a));
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return static_cast<unsigned>(VK_NUMPAD0 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F24)
        return static_cast<unsigned>(VK_F1 + (sym - XK_F1));
    // Left and right codes are skipped, so XK_Shift_L gives VK_SHIFT, not VK_LSHIFT.
    for (const auto& key : kNamedKeys)
        if (key.vk < VK_LSHIFT || key.vk > VK_RMENU) // the generic Shift/Ctrl/Alt first
            for (KeySym s : key.syms)
                if (s != NoSymbol && s == sym)
                    return key.vk;
    return 0;
}

// Falls back to the second keysym only when no key carries the first: VK_RMENU is the AltGr key on
// a layout without Alt_R. 0 can mean "none" because X keycodes start at 8.
KeyCode KeycodeOf(Display* display, unsigned vk)
{
    for (KeySym sym : KeysymsOf(vk)) {
        if (sym == NoSymbol)
            continue;
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code != 0)
            return code;
    }
    return 0;
}

// The keysym a character stands for; NoSymbol for characters no key types.
KeySym KeysymOfChar(unsigned char c)
{
    // These keysyms differ from their character codes, so they need naming; other control
    // characters, '\n' included, end as NoSymbol.
    switch (c) {
    case '\b':
        return XK_BackSpace;
    case '\t':
        return XK_Tab;
    case '\r':
        return XK_Return;
    case 0x1B:
        return XK_Escape;
    default:
        break;
    }
    // Latin-1 printable characters are their own keysyms.
    if ((c >= 0x20 && c <= 0x7E) || c >= 0xA0)
        return c;
    return NoSymbol;
}

} // namespace

namespace x11
{

unsigned KeycodeOfVirtualKey(unsigned vk)
{
    Display* display = QtDisplay();
    return display != nullptr ? KeycodeOf(display, vk) : 0;
}

// Needs no display and ignores the keyboard: the answer is the preferred keysym even if no key
// carries it.
unsigned long KeysymOfVirtualKey(unsigned vk)
{
    const KeySym sym = KeysymsOf(vk)[0];
    return sym == NoSymbol ? 0 : sym;
}

} // namespace x11

void keybd_event(uint8_t bVk, uint8_t /*bScan*/, uint32_t dwFlags, uintptr_t /*dwExtraInfo*/)
{
    Display* display = x11::QtDisplay();
    if (display == nullptr)
        return;
    const KeyCode code = KeycodeOf(display, bVk);
    if (code == 0)
        return;
    // Only the key-up flag matters. Releases take the same path as presses, so a queued pair keeps
    // its order.
    x11::SendSyntheticKey(code, (dwFlags & KEYEVENTF_KEYUP) == 0);
}

int16_t VkKeyScanA(char ch)
{
    Display* display = x11::QtDisplay();
    const KeySym sym = KeysymOfChar(static_cast<unsigned char>(ch));
    if (display == nullptr || sym == NoSymbol)
        return -1;
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0)
        return -1;
    // The virtual key comes from the key's unshifted keysym, since a character such as '!' has no
    // code of its own.
    const unsigned vk = VirtualKeyOfBaseKeysym(XkbKeycodeToKeysym(display, code, 0, 0));
    if (vk == 0)
        return -1;
    // Levels of the first group: plain, Shift, AltGr, Shift+AltGr.
    static constexpr int kShiftOfLevel[] = { 0, 1, 6, 7 };
    // The lowest matching level wins, so no needless modifier is reported. On a US layout '!' sits
    // on the 1 key at level 1: 1 << 8 | 0x31 = 0x131.
    for (int level = 0; level < 4; ++level)
        if (XkbKeycodeToKeysym(display, code, 0, level) == sym)
            return static_cast<int16_t>(kShiftOfLevel[level] << 8 | vk);
    return -1;
}

int16_t GetKeyState(int nVirtKey)
{
    Display* display = x11::QtDisplay();
    if (display == nullptr || nVirtKey <= 0 || nVirtKey > 0xFF)
        return 0;
    char keys[32];
    // Asks the server for the keys down now, one bit per keycode: keycode 38 is bit 6 of byte 4.
    XQueryKeymap(display, keys);
    // Unlike KeycodeOf, this checks both keysyms, so VK_SHIFT counts as down with either Shift
    // key.
    for (KeySym sym : KeysymsOf(static_cast<unsigned>(nVirtKey))) {
        if (sym == NoSymbol)
            continue;
        const KeyCode code = XKeysymToKeycode(display, sym);
        // 0xFF80 is -128 as int16_t, which gives callers the negative value they test for.
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
            return static_cast<int16_t>(0xFF80);
    }
    return 0;
}
