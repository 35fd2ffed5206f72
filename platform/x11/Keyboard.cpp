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

constexpr VirtualKeySyms kNamedKeys[] = {
    { 0x08, { XK_BackSpace } },
    { 0x09, { XK_Tab, XK_ISO_Left_Tab } },
    { 0x0C, { XK_Clear, XK_KP_Begin } },
    { 0x0D, { XK_Return, XK_KP_Enter } },
    { 0x10, { XK_Shift_L, XK_Shift_R } },
    { 0x11, { XK_Control_L, XK_Control_R } },
    { 0x12, { XK_Alt_L, XK_Alt_R } },
    { 0x13, { XK_Pause } },
    { 0x14, { XK_Caps_Lock } },
    { 0x1B, { XK_Escape } },
    { 0x20, { XK_space } },
    { 0x21, { XK_Prior } },
    { 0x22, { XK_Next } },
    { 0x23, { XK_End } },
    { 0x24, { XK_Home } },
    { 0x25, { XK_Left } },
    { 0x26, { XK_Up } },
    { 0x27, { XK_Right } },
    { 0x28, { XK_Down } },
    { 0x29, { XK_Select } },
    { 0x2B, { XK_Execute } },
    { 0x2C, { XK_Print } },
    { 0x2D, { XK_Insert } },
    { 0x2E, { XK_Delete } },
    { 0x2F, { XK_Help } },
    { 0x5B, { XK_Super_L } },
    { 0x5C, { XK_Super_R } },
    { 0x5D, { XK_Menu } },
    { 0x6A, { XK_KP_Multiply } },
    { 0x6B, { XK_KP_Add } },
    { 0x6C, { XK_KP_Separator } },
    { 0x6D, { XK_KP_Subtract } },
    { 0x6E, { XK_KP_Decimal } },
    { 0x6F, { XK_KP_Divide } },
    { 0x90, { XK_Num_Lock } },
    { 0x91, { XK_Scroll_Lock } },
    { 0xA0, { XK_Shift_L } },
    { 0xA1, { XK_Shift_R } },
    { 0xA2, { XK_Control_L } },
    { 0xA3, { XK_Control_R } },
    { 0xA4, { XK_Alt_L } },
    { 0xA5, { XK_Alt_R, XK_ISO_Level3_Shift } },
    { 0xBA, { XK_semicolon } },
    { 0xBB, { XK_equal } },
    { 0xBC, { XK_comma } },
    { 0xBD, { XK_minus } },
    { 0xBE, { XK_period } },
    { 0xBF, { XK_slash } },
    { 0xC0, { XK_grave } },
    { 0xDB, { XK_bracketleft } },
    { 0xDC, { XK_backslash } },
    { 0xDD, { XK_bracketright } },
    { 0xDE, { XK_apostrophe } },
    { 0xE2, { XK_less } },
};

// Every keysym of a virtual key, in order of preference.
std::array<KeySym, 2> KeysymsOf(unsigned vk)
{
    if (vk >= '0' && vk <= '9')
        return { XK_0 + (vk - '0'), NoSymbol };
    if (vk >= 'A' && vk <= 'Z')
        return { XK_a + (vk - 'A'), NoSymbol };
    if (vk >= 0x60 && vk <= 0x69) // numeric keypad digits
        return { XK_KP_0 + (vk - 0x60), NoSymbol };
    if (vk >= 0x70 && vk <= 0x87) // F1..F24
        return { XK_F1 + (vk - 0x70), NoSymbol };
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
        return static_cast<unsigned>(0x60 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F24)
        return static_cast<unsigned>(0x70 + (sym - XK_F1));
    for (const auto& key : kNamedKeys)
        if (key.vk < 0xA0 || key.vk > 0xA5) // the generic Shift/Ctrl/Alt first
            for (KeySym s : key.syms)
                if (s != NoSymbol && s == sym)
                    return key.vk;
    return 0;
}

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

} // namespace x11

void keybd_event(uint8_t bVk, uint8_t /*bScan*/, uint32_t dwFlags, uintptr_t /*dwExtraInfo*/)
{
    Display* display = x11::QtDisplay();
    if (display == nullptr)
        return;
    const KeyCode code = KeycodeOf(display, bVk);
    if (code == 0)
        return;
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
    const unsigned vk = VirtualKeyOfBaseKeysym(XkbKeycodeToKeysym(display, code, 0, 0));
    if (vk == 0)
        return -1;
    // Levels of the first group: plain, Shift, AltGr, Shift+AltGr.
    static constexpr int kShiftOfLevel[] = { 0, 1, 6, 7 };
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
    XQueryKeymap(display, keys);
    for (KeySym sym : KeysymsOf(static_cast<unsigned>(nVirtKey))) {
        if (sym == NoSymbol)
            continue;
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
            return static_cast<int16_t>(0xFF80);
    }
    return 0;
}
