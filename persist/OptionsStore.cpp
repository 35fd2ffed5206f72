/*
 * Moves the option values between an options file and an array of plain ints, driven by one table.
 * LoadOptions and SaveOptions walk the table and hand each row to ReadEntry or WriteEntry, which
 * choose the file's text form by the row's kind. Limits are applied on reading, not on writing.
 * Two single switches, one taken from the table and one with a row of its own, go through the same
 * pair of functions.
 */
#include "persist/OptionsStore.h"

#include "platform/core/ShortCuts.h"

#include <algorithm>

// Rows are found by TOptionIndex, so their order must follow that enumeration. Hotkey gives its
// default twice, as a number for DefaultOptionValues and as text for ReadEntry; change both
// together.
const std::array<TOptionEntry, oiCount> OptionTable = { {
    { "Filter", TOptionKind::okInteger, 3, 0, 6, TOutOfRange::orNothing, nullptr },
    { "Merge", TOptionKind::okInteger, 3, 1, 10, TOutOfRange::orClamp, nullptr },
    { "Color", TOptionKind::okInteger, 1, -1, 2, TOutOfRange::orClamp, nullptr },
    { "Position", TOptionKind::okInteger, 0, -1, 5, TOutOfRange::orClamp, nullptr },
    { "Hotkey", TOptionKind::okShortCut, scCtrl | 0x7B, 0, 0xFFFF, TOutOfRange::orClamp, "CTRL+F12" },
    { "OpenAs", TOptionKind::okBoolean, 0, 0, 1, TOutOfRange::orClamp, nullptr },
    { "Margin", TOptionKind::okInteger, 10, 0, 50, TOutOfRange::orClamp, nullptr },
    { "Cross", TOptionKind::okInteger, 0, -1, 3, TOutOfRange::orClamp, nullptr },
} };

namespace
{

int ReadEntry(const TCustomIniFile& ini, const TOptionEntry& entry)
{
    switch (entry.Kind) {
    case TOptionKind::okShortCut:
        // The default text only for a missing key: an empty value means no hotkey.
        return TextToShortCut(ini.ReadString(OptionsSection, entry.Key, entry.TextDefault));
    case TOptionKind::okBoolean:
        return ini.ReadBool(OptionsSection, entry.Key, entry.Default != 0) ? 1 : 0;
    case TOptionKind::okInteger:
        break;
    }
    // With Filter's range 0..6 a stored 9 gives -1, and so does a saved -1, which is how "none"
    // survives a round trip. Merge's range 1..10 turns a stored 0 into 1.
    const int value = ini.ReadInteger(OptionsSection, entry.Key, entry.Default);
    if (value >= entry.Min && value <= entry.Max)
        return value;
    if (entry.OutOfRange == TOutOfRange::orNothing)
        return -1;
    return std::clamp(value, entry.Min, entry.Max);
}

void WriteEntry(TCustomIniFile& ini, const TOptionEntry& entry, int value)
{
    switch (entry.Kind) {
    case TOptionKind::okShortCut:
        ini.WriteString(OptionsSection, entry.Key, ShortCutToText(static_cast<TShortCut>(value)));
        break;
    case TOptionKind::okBoolean:
        ini.WriteBool(OptionsSection, entry.Key, value != 0);
        break;
    case TOptionKind::okInteger:
        ini.WriteInteger(OptionsSection, entry.Key, value);
        break;
    }
}

} // namespace

TOptionValues DefaultOptionValues()
{
    TOptionValues values {};
    for (size_t i = 0; i < OptionTable.size(); ++i)
        values[i] = OptionTable[i].Default;
    return values;
}

void SaveOptions(TCustomIniFile& ini, const TOptionValues& values)
{
    for (size_t i = 0; i < OptionTable.size(); ++i)
        WriteEntry(ini, OptionTable[i], values[i]);
}

TOptionValues LoadOptions(const TCustomIniFile& ini)
{
    TOptionValues values {};
    for (size_t i = 0; i < OptionTable.size(); ++i)
        values[i] = ReadEntry(ini, OptionTable[i]);
    return values;
}

bool LoadOpenAs(const TCustomIniFile& ini)
{
    return ReadEntry(ini, OptionTable[oiOpenAs]) != 0;
}

void SaveOpenAs(TCustomIniFile& ini, bool value)
{
    WriteEntry(ini, OptionTable[oiOpenAs], value ? 1 : 0);
}

namespace
{
// Kept out of OptionTable so that SaveOptions and LoadOptions do not touch this key.
const TOptionEntry kHotkeyRegisteredEntry { HotkeyRegisteredKey, TOptionKind::okBoolean, 0, 0, 1,
    TOutOfRange::orClamp, nullptr };
}

bool LoadHotkeyRegistered(const TCustomIniFile& ini)
{
    return ReadEntry(ini, kHotkeyRegisteredEntry) != 0;
}

void SaveHotkeyRegistered(TCustomIniFile& ini, bool value)
{
    WriteEntry(ini, kHotkeyRegisteredEntry, value ? 1 : 0);
}
