// Where the stamper finds the desktop program's files, and the stamp options
// as words on the command line.
#pragma once

#include "persist/OptionsStore.h"
#include "platform/graphics/Color.h"
#include "stamp/Stamp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop program's file: "vellumstamper" beside this program (both
// installed together), or in the build tree's app/ folder.
std::string DesktopProgramPath();
// The desktop program's options file and opening watermark file (beside it,
// or in the configuration folder when its folder is not writable).
std::string DefaultOptionsFile();
std::string DefaultWatermarkFile();

// The stamp options held in an options file's values. The selected colour
// is never stored: it is white, as after every start of the desktop program.
TStampOptions StampOptionsFromValues(const TOptionValues& values);

// Command-line words: "current", "top-left", "top-right", "bottom-left",
// "bottom-right", "centre" (also "center"); "none", "diagonal", "vertical",
// "both". Case is ignored.
std::optional<int> PositionByName(std::string_view name);
std::optional<int> CrossByName(std::string_view name);
extern const char* const kPositionNames[6];
extern const char* const kCrossNames[4];

// The resampling filters as command-line words: the filter table's names in
// lower case without the hyphen ("box" ... "bspline" ... "mitchell"), in its
// order; and the table's index (1..7) for a word, case ignored.
std::vector<std::string> FilterWords();
std::optional<int> FilterByWord(std::string_view word);

// A margin: "N" pixels or "N%" of the picture's shorter side.
struct TMargin {
    double Value = 0;
    bool Percent = false;
    // In pixels for a picture of that size.
    int Pixels(int width, int height) const;
};
std::optional<TMargin> ParseMargin(std::string_view text);

// A colour as six hexadecimal digits RRGGBB (an optional leading '#').
std::optional<TColor> ParseHexColour(std::string_view text);
// "#RRGGBB".
std::string HexColour(TColor colour);

// "none", "auto" or RRGGBB: the transparency mode and its selected colour.
struct TTransparency {
    int Mode = 1;
    TColor Colour = clWhite;
};
std::optional<TTransparency> ParseTransparency(std::string_view text);

// "WxH" with both sides at least 1.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);
