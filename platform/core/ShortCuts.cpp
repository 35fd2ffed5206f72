#include "platform/core/ShortCuts.h"

#include "platform/core/SysUtils.h"

#include <array>

namespace
{

// Names of the keys outside the letters, digits and function keys. The fixed
// names of the navigation and editing keys are the platform's own; the rest
// follow a US keyboard and are all distinct, so that TextToShortCut finds
// each one again. None begins with a modifier name ("Shift+", "Ctrl+",
// "Alt+", "^"), which TextToShortCut would take off first. Keys below 0x08
// get no name: TextToShortCut never looks there. "Clear" is the keypad's 5
// without Num Lock, "<>" the extra key of ISO keyboards.
struct TKeyNameEntry {
    unsigned Key;
    const char* Name;
};

constexpr TKeyNameEntry kOtherKeys[] = {
    { 0x08, "BkSp" },
    { 0x09, "Tab" },
    { 0x0C, "Clear" },
    { 0x0D, "Enter" },
    { 0x10, "Shift" },
    { 0x11, "Ctrl" },
    { 0x12, "Alt" },
    { 0x13, "Pause" },
    { 0x14, "Caps Lock" },
    { 0x1B, "Esc" },
    { 0x20, "Space" },
    { 0x21, "PgUp" },
    { 0x22, "PgDn" },
    { 0x23, "End" },
    { 0x24, "Home" },
    { 0x25, "Left" },
    { 0x26, "Up" },
    { 0x27, "Right" },
    { 0x28, "Down" },
    { 0x2C, "Print Screen" },
    { 0x2D, "Ins" },
    { 0x2E, "Del" },
    { 0x2F, "Help" },
    { 0x5B, "Left Win" },
    { 0x5C, "Right Win" },
    { 0x5D, "Menu" },
    { 0x5F, "Sleep" },
    { 0x6A, "Num *" },
    { 0x6B, "Num +" },
    { 0x6D, "Num -" },
    { 0x6E, "Num ." },
    { 0x6F, "Num /" },
    { 0x90, "Num Lock" },
    { 0x91, "Scroll Lock" },
    { 0xA0, "Left Shift" },
    { 0xA1, "Right Shift" },
    { 0xA2, "Left Ctrl" },
    { 0xA3, "Right Ctrl" },
    { 0xA4, "Left Alt" },
    { 0xA5, "Right Alt" },
    { 0xA6, "Browser Back" },
    { 0xA7, "Browser Forward" },
    { 0xA8, "Browser Refresh" },
    { 0xA9, "Browser Stop" },
    { 0xAA, "Browser Search" },
    { 0xAB, "Browser Favorites" },
    { 0xAC, "Browser Home" },
    { 0xAD, "Volume Mute" },
    { 0xAE, "Volume Down" },
    { 0xAF, "Volume Up" },
    { 0xB0, "Next Track" },
    { 0xB1, "Previous Track" },
    { 0xB2, "Stop Media" },
    { 0xB3, "Play/Pause" },
    { 0xB4, "Mail" },
    { 0xB5, "Media Select" },
    { 0xB6, "Launch App1" },
    { 0xB7, "Launch App2" },
    { 0xBA, ";" },
    { 0xBB, "=" },
    { 0xBC, "," },
    { 0xBD, "-" },
    { 0xBE, "." },
    { 0xBF, "/" },
    { 0xC0, "`" },
    { 0xDB, "[" },
    { 0xDC, "\\" },
    { 0xDD, "]" },
    { 0xDE, "'" },
    { 0xE2, "<>" },
};

const std::array<std::string, 256>& KeyNames()
{
    static const std::array<std::string, 256> names = [] {
        std::array<std::string, 256> n;
        for (unsigned k = 0; k < 26; ++k)
            n[0x41 + k] = std::string(1, static_cast<char>('A' + k));
        for (unsigned k = 0; k < 10; ++k) {
            n[0x30 + k] = std::string(1, static_cast<char>('0' + k));
            n[0x60 + k] = n[0x30 + k]; // keypad digits: same name, read back as main row
        }
        for (unsigned k = 0; k < 24; ++k)
            n[0x70 + k] = "F" + std::to_string(k + 1);
        for (const auto& entry : kOtherKeys)
            n[entry.Key] = entry.Name;
        return n;
    }();
    return names;
}

bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    if (text.size() < prefix.size() || !SameText(text.substr(0, prefix.size()), prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

std::string KeyName(unsigned key)
{
    return key < 256 ? KeyNames()[key] : std::string();
}

std::string ShortCutToText(TShortCut shortCut)
{
    const std::string name = KeyName(shortCut & 0xFF);
    if (name.empty())
        return {};
    std::string text;
    if (shortCut & scShift)
        text += "Shift+";
    if (shortCut & scCtrl)
        text += "Ctrl+";
    if (shortCut & scAlt)
        text += "Alt+";
    return text + name;
}

TShortCut TextToShortCut(std::string_view text)
{
    unsigned modifiers = 0;
    for (;;) {
        if (TakePrefix(text, "Shift+"))
            modifiers |= scShift;
        else if (TakePrefix(text, "^") || TakePrefix(text, "Ctrl+"))
            modifiers |= scCtrl;
        else if (TakePrefix(text, "Alt+"))
            modifiers |= scAlt;
        else
            break;
    }
    if (text.empty())
        return scNone;
    const auto& names = KeyNames();
    for (unsigned key = 0x08; key <= 0xFF; ++key) {
        if (!names[key].empty() && SameText(names[key], text))
            return static_cast<TShortCut>(key | modifiers);
    }
    return scNone;
}
