// Synthetic key events and key queries with the platform's virtual-key codes,
// over the X server's keyboard: a virtual key stands for one or more keysyms,
// and each keysym for the key (keycode) of the current layout that carries it.
#pragma once

#include <cstdint>

// Virtual-key codes. Letters and digits are their upper-case ASCII codes.
inline constexpr unsigned VK_BACK = 0x08;
inline constexpr unsigned VK_TAB = 0x09;
inline constexpr unsigned VK_RETURN = 0x0D;
inline constexpr unsigned VK_SHIFT = 0x10;
inline constexpr unsigned VK_CONTROL = 0x11;
inline constexpr unsigned VK_MENU = 0x12;
inline constexpr unsigned VK_PAUSE = 0x13;
inline constexpr unsigned VK_CAPITAL = 0x14;
inline constexpr unsigned VK_ESCAPE = 0x1B;
inline constexpr unsigned VK_SPACE = 0x20;
inline constexpr unsigned VK_PRIOR = 0x21;
inline constexpr unsigned VK_NEXT = 0x22;
inline constexpr unsigned VK_END = 0x23;
inline constexpr unsigned VK_HOME = 0x24;
inline constexpr unsigned VK_LEFT = 0x25;
inline constexpr unsigned VK_UP = 0x26;
inline constexpr unsigned VK_RIGHT = 0x27;
inline constexpr unsigned VK_DOWN = 0x28;
inline constexpr unsigned VK_SNAPSHOT = 0x2C;
inline constexpr unsigned VK_INSERT = 0x2D;
inline constexpr unsigned VK_DELETE = 0x2E;
inline constexpr unsigned VK_NUMPAD0 = 0x60;
inline constexpr unsigned VK_F1 = 0x70;
inline constexpr unsigned VK_F11 = 0x7A;
inline constexpr unsigned VK_F12 = 0x7B;
inline constexpr unsigned VK_NUMLOCK = 0x90;
inline constexpr unsigned VK_SCROLL = 0x91;
inline constexpr unsigned VK_LSHIFT = 0xA0;
inline constexpr unsigned VK_RSHIFT = 0xA1;
inline constexpr unsigned VK_LCONTROL = 0xA2;
inline constexpr unsigned VK_RCONTROL = 0xA3;
inline constexpr unsigned VK_LMENU = 0xA4;
inline constexpr unsigned VK_RMENU = 0xA5;

inline constexpr uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;

// Presses (or with KEYEVENTF_KEYUP releases) the key of a virtual-key code in
// the server's input, as the user's keyboard would; the window with the
// keyboard focus gets it. While the person still holds a hotkey's keys, the
// event waits until they are up (HeldKeys.h). The scan code and extra information are not used.
// A virtual key without a key on the keyboard sends nothing.
void keybd_event(uint8_t bVk, uint8_t bScan, uint32_t dwFlags, uintptr_t dwExtraInfo);

// The key that types a character: the virtual-key code in the low byte and
// the shift state it needs in the high byte (1 Shift, 2 Ctrl, 4 Alt; AltGr
// counts as Ctrl+Alt); -1 when the layout has no key for it.
int16_t VkKeyScanA(char ch);

// Negative while the key is down.
int16_t GetKeyState(int nVirtKey);

namespace x11
{
// The keycode of the first keysym of a virtual key that the keyboard has; 0: none.
unsigned KeycodeOfVirtualKey(unsigned vk);
} // namespace x11
