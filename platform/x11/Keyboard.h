// Synthetic key events and key queries with the platform's virtual-key codes,
// over the X server's keyboard: a virtual key stands for one or more keysyms,
// and each keysym for the key (keycode) of the current layout that carries it.
#pragma once

#include "platform/core/VirtualKeys.h"

#include <cstdint>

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
// The keysym a virtual key stands for first (X and xkbcommon share keysym
// values); 0: none.
unsigned long KeysymOfVirtualKey(unsigned vk);
} // namespace x11
