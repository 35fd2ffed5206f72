// Virtual-key codes: the one list of key codes that shortcuts, hotkeys,
// synthetic key events and the controls share. Letters and digits are their
// upper-case ASCII codes ('A' to 'Z', '0' to '9').
#pragma once

// Defines key codes that each fit in one byte, so that a code can fill the low byte of a TShortCut
// and index the 256-entry name table in ShortCuts.cpp. VK_BACK is the lowest code here, and
// TextToShortCut starts its search from it. The codes are not characters, even where the numbers
// agree with ASCII: 0x2E is Delete, while the period key is 0xBE.
inline constexpr unsigned VK_BACK = 0x08;
inline constexpr unsigned VK_TAB = 0x09;
inline constexpr unsigned VK_CLEAR = 0x0C;
inline constexpr unsigned VK_RETURN = 0x0D;
// Shift, Ctrl and Alt as keys in their own right. A shortcut holds them as modifiers in the
// separate bits scShift, scCtrl and scAlt.
inline constexpr unsigned VK_SHIFT = 0x10;
inline constexpr unsigned VK_CONTROL = 0x11;
inline constexpr unsigned VK_MENU = 0x12; // Alt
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
// This key, VK_EXECUTE and VK_SEPARATOR have no entry in the name table, so ShortCutToText gives
// an empty text for them.
inline constexpr unsigned VK_SELECT = 0x29;
inline constexpr unsigned VK_EXECUTE = 0x2B;
inline constexpr unsigned VK_SNAPSHOT = 0x2C;
inline constexpr unsigned VK_INSERT = 0x2D;
inline constexpr unsigned VK_DELETE = 0x2E;
inline constexpr unsigned VK_HELP = 0x2F;
inline constexpr unsigned VK_LWIN = 0x5B;
inline constexpr unsigned VK_RWIN = 0x5C;
inline constexpr unsigned VK_APPS = 0x5D; // the context-menu key
inline constexpr unsigned VK_SLEEP = 0x5F;
// The keypad digits must stay consecutive, because the name table is filled by adding 0 to 9 to
// this code. A lower-case letter must not be used as a key code: 'a' is 0x61, which is keypad 1.
inline constexpr unsigned VK_NUMPAD0 = 0x60; // to VK_NUMPAD9 = 0x69
inline constexpr unsigned VK_NUMPAD9 = 0x69;
inline constexpr unsigned VK_MULTIPLY = 0x6A;
inline constexpr unsigned VK_ADD = 0x6B;
inline constexpr unsigned VK_SEPARATOR = 0x6C;
inline constexpr unsigned VK_SUBTRACT = 0x6D;
inline constexpr unsigned VK_DECIMAL = 0x6E;
inline constexpr unsigned VK_DIVIDE = 0x6F;
// Function keys are reached as VK_F1 + n - 1, so F11 is 0x70 + 10 = 0x7A; the name table counts on
// this run of 24.
inline constexpr unsigned VK_F1 = 0x70; // to VK_F24 = 0x87
inline constexpr unsigned VK_F11 = 0x7A;
inline constexpr unsigned VK_F12 = 0x7B;
inline constexpr unsigned VK_F24 = 0x87;
inline constexpr unsigned VK_NUMLOCK = 0x90;
inline constexpr unsigned VK_SCROLL = 0x91;
// Left and right forms have names of their own, such as "Left Shift", so they read back apart from
// plain VK_SHIFT.
inline constexpr unsigned VK_LSHIFT = 0xA0;
inline constexpr unsigned VK_RSHIFT = 0xA1;
inline constexpr unsigned VK_LCONTROL = 0xA2;
inline constexpr unsigned VK_RCONTROL = 0xA3;
inline constexpr unsigned VK_LMENU = 0xA4;
inline constexpr unsigned VK_RMENU = 0xA5;
inline constexpr unsigned VK_BROWSER_BACK = 0xA6;
inline constexpr unsigned VK_BROWSER_FORWARD = 0xA7;
inline constexpr unsigned VK_BROWSER_REFRESH = 0xA8;
inline constexpr unsigned VK_BROWSER_STOP = 0xA9;
inline constexpr unsigned VK_BROWSER_SEARCH = 0xAA;
inline constexpr unsigned VK_BROWSER_FAVORITES = 0xAB;
inline constexpr unsigned VK_BROWSER_HOME = 0xAC;
inline constexpr unsigned VK_VOLUME_MUTE = 0xAD;
inline constexpr unsigned VK_VOLUME_DOWN = 0xAE;
inline constexpr unsigned VK_VOLUME_UP = 0xAF;
inline constexpr unsigned VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr unsigned VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr unsigned VK_MEDIA_STOP = 0xB2;
inline constexpr unsigned VK_MEDIA_PLAY_PAUSE = 0xB3;
inline constexpr unsigned VK_LAUNCH_MAIL = 0xB4;
inline constexpr unsigned VK_LAUNCH_MEDIA_SELECT = 0xB5;
inline constexpr unsigned VK_LAUNCH_APP1 = 0xB6;
inline constexpr unsigned VK_LAUNCH_APP2 = 0xB7;
// The punctuation keys, named after their US-layout characters.
inline constexpr unsigned VK_OEM_1 = 0xBA; // ;
// Named for the shifted character, but its key name is the unshifted "=".
inline constexpr unsigned VK_OEM_PLUS = 0xBB; // =
inline constexpr unsigned VK_OEM_COMMA = 0xBC;
inline constexpr unsigned VK_OEM_MINUS = 0xBD;
inline constexpr unsigned VK_OEM_PERIOD = 0xBE;
inline constexpr unsigned VK_OEM_2 = 0xBF; // /
inline constexpr unsigned VK_OEM_3 = 0xC0; // `
inline constexpr unsigned VK_OEM_4 = 0xDB; // [
inline constexpr unsigned VK_OEM_5 = 0xDC; // backslash
inline constexpr unsigned VK_OEM_6 = 0xDD; // ]
inline constexpr unsigned VK_OEM_7 = 0xDE; // '
inline constexpr unsigned VK_OEM_102 = 0xE2; // the extra key of ISO keyboards
