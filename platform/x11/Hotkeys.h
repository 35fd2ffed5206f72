// System-wide hotkeys: a key combination grabbed on the X server's root
// window, its presses delivered as WM_HOTKEY to the window that registered it.
#pragma once

#include "platform/core/Messages.h"

inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
inline constexpr UINT MOD_WIN = 0x0008;

// Grabs the combination for `window`; a press then sends WM_HOTKEY with wParam
// `id` and lParam (vk << 16 | modifiers). Fails (false) when the combination is
// taken already, by this program or by another X client, when the virtual key
// has no key on the keyboard, or when there is no X server. A window may hold
// several combinations under one identifier: registering does not release an
// earlier one.
bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);

// Releases every combination that `window` holds under `id`; false when it held none.
bool UnregisterHotKey(HWND window, int id);
