#include "platform/core/ShortCuts.h"

#include "platform/core/SysUtils.h"
#include "platform/core/VirtualKeys.h"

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
    { VK_BACK, "BkSp" },
    { VK_TAB, "Tab" },
    { VK_CLEAR, "Clear" },
    { VK_RETURN, "Enter" },
    { VK_SHIFT, "Shift" },
    { VK_CONTROL, "Ctrl" },
    { VK_MENU, "Alt" },
    { VK_PAUSE, "Pause" },
    { VK_CAPITAL, "Caps Lock" },
    { VK_ESCAPE, "Esc" },
    { VK_SPACE, "Space" },
    { VK_PRIOR, "PgUp" },
    { VK_NEXT, "PgDn" },
    { VK_END, "End" },
    { VK_HOME, "Home" },
    { VK_LEFT, "Left" },
    { VK_UP, "Up" },
    { VK_RIGHT, "Right" },
    { VK_DOWN, "Down" },
    { VK_SNAPSHOT, "Print Screen" },
    { VK_INSERT, "Ins" },
    { VK_DELETE, "Del" },
    { VK_HELP, "Help" },
    { VK_LWIN, "Left Win" },
    { VK_RWIN, "Right Win" },
    { VK_APPS, "Menu" },
    { VK_SLEEP, "Sleep" },
    { VK_MULTIPLY, "Num *" },
    { VK_ADD, "Num +" },
    { VK_SUBTRACT, "Num -" },
    { VK_DECIMAL, "Num ." },
    { VK_DIVIDE, "Num /" },
    { VK_NUMLOCK, "Num Lock" },
    { VK_SCROLL, "Scroll Lock" },
    { VK_LSHIFT, "Left Shift" },
    { VK_RSHIFT, "Right Shift" },
    { VK_LCONTROL, "Left Ctrl" },
    { VK_RCONTROL, "Right Ctrl" },
    { VK_LMENU, "Left Alt" },
    { VK_RMENU, "Right Alt" },
    { VK_BROWSER_BACK, "Browser Back" },
    { VK_BROWSER_FORWARD, "Browser Forward" },
    { VK_BROWSER_REFRESH, "Browser Refresh" },
    { VK_BROWSER_STOP, "Browser Stop" },
    { VK_BROWSER_SEARCH, "Browser Search" },
    { VK_BROWSER_FAVORITES, "Browser Favorites" },
    { VK_BROWSER_HOME, "Browser Home" },
    { VK_VOLUME_MUTE, "Volume Mute" },
    { VK_VOLUME_DOWN, "Volume Down" },
    { VK_VOLUME_UP, "Volume Up" },
    { VK_MEDIA_NEXT_TRACK, "Next Track" },
    { VK_MEDIA_PREV_TRACK, "Previous Track" },
    { VK_MEDIA_STOP, "Stop Media" },
    { VK_MEDIA_PLAY_PAUSE, "Play/Pause" },
    { VK_LAUNCH_MAIL, "Mail" },
    { VK_LAUNCH_MEDIA_SELECT, "Media Select" },
    { VK_LAUNCH_APP1, "Launch App1" },
    { VK_LAUNCH_APP2, "Launch App2" },
    { VK_OEM_1, ";" },
    { VK_OEM_PLUS, "=" },
    { VK_OEM_COMMA, "," },
    { VK_OEM_MINUS, "-" },
    { VK_OEM_PERIOD, "." },
    { VK_OEM_2, "/" },
    { VK_OEM_3, "`" },
    { VK_OEM_4, "[" },
    { VK_OEM_5, "\\" },
    { VK_OEM_6, "]" },
    { VK_OEM_7, "'" },
    { VK_OEM_102, "<>" },
};

const std::array<std::string, 256>& KeyNames()
{
    static const std::array<std::string, 256> names = [] {
        std::array<std::string, 256> n;
        for (unsigned k = 0; k < 26; ++k)
            n['A' + k] = std::string(1, static_cast<char>('A' + k));
        for (unsigned k = 0; k < 10; ++k) {
            n['0' + k] = std::string(1, static_cast<char>('0' + k));
            n[VK_NUMPAD0 + k] = n['0' + k]; // keypad digits: same name, read back as main row
        }
        for (unsigned k = 0; k < 24; ++k)
            n[VK_F1 + k] = "F" + std::to_string(k + 1);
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
    for (unsigned key = VK_BACK; key <= 0xFF; ++key) {
        if (!names[key].empty() && SameText(names[key], text))
            return static_cast<TShortCut>(key | modifiers);
    }
    return scNone;
}
