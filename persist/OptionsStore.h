// The options store: the stamp options in the options file, section
// "Options", one key each. One table (key, kind, default, range) drives
// reading, writing and the limits; the options window moves the values
// between its controls and a TOptionValues.
#pragma once

#include "platform/core/IniFile.h"

#include <array>

inline constexpr const char* OptionsSection = "Options";

// In the order in which the keys are written and read.
enum TOptionIndex {
    oiFilter, // resampling filter list index 0..6, -1 none
    oiMerge, // merge value 1..10
    oiColor, // transparency mode 0..2, -1 none
    oiPosition, // position mode 0..5, -1 none
    oiHotkey, // shortcut value
    oiOpenAs, // save on closing: 0 or 1
    oiMargin, // 0..50
    oiCross, // cross mode 0..3, -1 none
    oiCount
};

enum class TOptionKind {
    okInteger, // decimal text; read also as "0x" hexadecimal
    okBoolean, // "1" / "0"; any integer other than 0 reads as true
    okShortCut, // the shortcut's text
};

// What reading does with a number outside Min..Max.
enum class TOutOfRange {
    orClamp, // brought to the nearer end
    orNothing, // -1: no item selected
};

struct TOptionEntry {
    const char* Key;
    TOptionKind Kind;
    int Default; // when reading finds no number; also the window's initial value
    int Min;
    int Max;
    TOutOfRange OutOfRange;
    const char* TextDefault; // okShortCut: the text read when the key is missing
};

extern const std::array<TOptionEntry, oiCount> OptionTable;

using TOptionValues = std::array<int, oiCount>;

// The table's defaults.
TOptionValues DefaultOptionValues();

// Writes every key, in the table's order; an error from the file leaves the
// keys written before it in place.
void SaveOptions(TCustomIniFile& ini, const TOptionValues& values);
// Reads every key with its default and limits; never fails.
TOptionValues LoadOptions(const TCustomIniFile& ini);
// "OpenAs" alone.
bool LoadOpenAs(const TCustomIniFile& ini);
void SaveOpenAs(TCustomIniFile& ini, bool value);

// "HotkeyRegistered": whether the hotkey was switched on when the program
// last closed with "Save on closing" set. Not one of the window's options:
// written only at closing, read only at start.
inline constexpr const char* HotkeyRegisteredKey = "HotkeyRegistered";
bool LoadHotkeyRegistered(const TCustomIniFile& ini);
void SaveHotkeyRegistered(TCustomIniFile& ini, bool value);
