// Shortcut values and their texts. A shortcut is 16 bits: the virtual-key
// code in the low byte, plus scShift, scCtrl and scAlt. Its text is the
// modifier names ("Shift+", "Ctrl+", "Alt+", in that order) and the key's
// name; every text ShortCutToText gives reads back as the same shortcut,
// except that a numeric-keypad digit reads back as the main-row digit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TShortCut = uint16_t;

inline constexpr TShortCut scNone = 0;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

// The name of a virtual-key code; empty for keys that have none.
std::string KeyName(unsigned key);

// Empty for no shortcut and for a key without a name.
std::string ShortCutToText(TShortCut shortCut);

// Leading "Shift+", "Ctrl+" or "^", "Alt+" (any case, any number), then a
// key name (any case); 0 when the rest is empty or names no key.
TShortCut TextToShortCut(std::string_view text);
