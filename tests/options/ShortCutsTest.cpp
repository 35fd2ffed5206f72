/*
 * Checks the conversion between shortcut numbers and their texts, first with fixed examples each
 * way, then by a round trip over the key codes that have a name. The two directions differ for
 * keypad digits, which share their text with the main row.
 */
#include "platform/core/ShortCuts.h"

#include <gtest/gtest.h>

#include <map>

TEST(ShortCuts, Texts)
{
    // Modifiers without a key, or with a key that has no name, give an empty text, not a bare
    // "Ctrl+".
    struct {
        TShortCut shortCut;
        const char* text;
    } const cases[] = {
        { 0x407B, "Ctrl+F12" },
        { 0xE041, "Shift+Ctrl+Alt+A" },
        { 0x2008, "Shift+BkSp" },
        { 0x8087, "Alt+F24" },
        { 0x4065, "Ctrl+5" },
        { 0x0030, "0" },
        { 0x4021, "Ctrl+PgUp" },
        { 0x402E, "Ctrl+Del" },
        { 0x406B, "Ctrl+Num +" },
        { 0x40BB, "Ctrl+=" },
        { 0, "" },
        { 0x4000, "" },
        { 0x4007, "" },
        { 0x40FF, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutToText(c.shortCut), c.text) << std::hex << c.shortCut;
}

TEST(ShortCuts, Parsing)
{
    // Text that cannot be read gives 0, and spaces are not trimmed. In "Shift+Shift" the last part
    // is the key itself, 0x10, so the result is 0x2010.
    struct {
        const char* text;
        TShortCut shortCut;
    } const cases[] = {
        { "CTRL+F12", 0x407B },
        { "ctrl+f12", 0x407B },
        { "^F12", 0x407B },
        { "^f12", 0x407B },
        { "alt+shift+a", 0xA041 },
        { "Ctrl+Ctrl+A", 0x4041 },
        { "Ctrl+5", 0x4035 },
        { "Shift+Shift", 0x2010 },
        { "Ctrl+Num +", 0x406B },
        { "Ctrl++", 0 },
        { "", 0 },
        { "Ctrl+", 0 },
        { "Ctrl+Nothing", 0 },
        { "F25", 0 },
        { " Ctrl+A", 0 },
        { "Ctrl+ A", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToShortCut(c.text), c.shortCut) << '"' << c.text << '"';
}

// Every text written reads back as the same shortcut; the keypad digits come
// back as the main-row digits.
TEST(ShortCuts, EveryNameReadsBackAsItsKey)
{
    std::map<std::string, unsigned> seen;
    for (unsigned key = 0; key < 256; ++key) {
        const std::string name = KeyName(key);
        if (name.empty())
            continue;
        // Keypad 5, 0x65, is expected back as 0x35.
        const unsigned expected = key >= 0x60 && key <= 0x69 ? key - 0x30 : key;
        for (const TShortCut modifiers : { 0, 0x2000, 0x4000, 0x8000, 0x6000, 0xE000 }) {
            const auto shortCut = static_cast<TShortCut>(key | modifiers);
            EXPECT_EQ(TextToShortCut(ShortCutToText(shortCut)), expected | modifiers)
                << std::hex << shortCut << " " << ShortCutToText(shortCut);
        }
        // Keypad digits are left out because they repeat main-row names; any other repeated name
        // would make reading back ambiguous.
        if (expected == key) {
            EXPECT_TRUE(seen.emplace(name, key).second) << name << " names two keys";
        }
    }
}
