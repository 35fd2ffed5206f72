/*
 * Turns the stamper's command-line words into option values and locates the desktop program's
 * options and watermark files. The parsers return an empty optional when the text does not fit,
 * and the numeric ones must use up the whole text. The name lookups return an index into the
 * tables here, and that index is itself the option value. Both default file paths derive from
 * DesktopProgramPath, which looks at the disk on each call.
 */
#include "cli/Settings.h"

#include "imaging/Resample.h"
#include "persist/AppFiles.h"
#include "platform/core/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// StampOptionsFromValues takes the same numbers from the options file, so moving a name would
// change what a stored value means.
const char* const kPositionNames[6]
    = { "current", "top-left", "top-right", "bottom-left", "bottom-right", "centre" };
// StampAndWrite takes a cross other than 0 to reach the whole picture, so "none" has to stay
// first.
const char* const kCrossNames[4] = { "none", "diagonal", "vertical", "both" };

std::string DesktopProgramPath()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::current_path(error) : self.parent_path();
    const fs::path beside = folder / "vellumstamper";
    if (fs::exists(beside, error))
        return beside.string();
    // In a build tree the two programs live in sibling folders.
    const fs::path built = folder.parent_path() / "app" / "vellumstamper";
    // A program in /build/cli thus finds /build/app/vellumstamper. If neither file exists, the
    // path beside is still returned, so the result may name nothing on disk.
    if (folder.filename() == "cli" && fs::exists(built, error))
        return built.string();
    return beside.string();
}

namespace
{

std::string DesktopFile(const char* extension)
{
    SetProgramPathOverride(DesktopProgramPath());
    std::string path = ProgramFileWithExt(extension);
    SetProgramPathOverride("");
    return path;
}

} // namespace

std::string DefaultOptionsFile()
{
    return DesktopFile(".ini");
}

std::string DefaultWatermarkFile()
{
    return DesktopFile(".wmk");
}

TStampOptions StampOptionsFromValues(const TOptionValues& values)
{
    TStampOptions options;
    options.Position = values[oiPosition];
    options.Margin = values[oiMargin];
    // oiColor holds the transparency mode, not a colour. Values are copied unchecked;
    // GatherSettings tests the position and transparency ranges after applying the command line's
    // words.
    options.Transparency = values[oiColor];
    options.SelectedColor = clWhite;
    options.Merge = values[oiMerge];
    options.Cross = values[oiCross];
    return options;
}

std::optional<int> PositionByName(std::string_view name)
{
    if (SameText(name, "center"))
        return 5;
    for (int i = 0; i < 6; ++i)
        if (SameText(name, kPositionNames[i]))
            return i;
    return std::nullopt;
}

std::optional<int> CrossByName(std::string_view name)
{
    for (int i = 0; i < 4; ++i)
        if (SameText(name, kCrossNames[i]))
            return i;
    return std::nullopt;
}

std::vector<std::string> FilterWords()
{
    std::vector<std::string> words;
    // Index 0 stands for no filter chosen, so it gets no word, and FilterByWord refuses it too.
    for (int i = 1; i < kResampleFilterCount; ++i)
        words.push_back(LowerCase(ResampleFilters[static_cast<size_t>(i)].ListName));
    return words;
}

std::optional<int> FilterByWord(std::string_view word)
{
    const int filter = FindResampleFilter(word);
    return filter > 0 ? std::optional<int>(filter) : std::nullopt;
}

int TMargin::Pixels(int width, int height) const
{
    if (!Percent)
        return static_cast<int>(Value);
    // The product first: it is exact, so a half (29 % of 50) is a half and goes up.
    return static_cast<int>(std::lround(Value * std::min(width, height) / 100.0));
}

std::optional<TMargin> ParseMargin(std::string_view text)
{
    TMargin margin;
    if (!text.empty() && text.back() == '%') {
        margin.Percent = true;
        text.remove_suffix(1);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), margin.Value);
    // "12px" stops short of the end and a lone "%" leaves an empty text; both are refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || margin.Value < 0)
        return std::nullopt;
    // Pixels are whole; more than half the shorter side leaves no room at all.
    if (margin.Percent ? margin.Value > 50 : margin.Value > 65535 || margin.Value != std::floor(margin.Value))
        return std::nullopt;
    return margin;
}

std::optional<TColor> ParseHexColour(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // FF8000 splits into 255, 128 and 0, as each cast keeps only the low eight bits.
    return RGB(
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
}

std::string HexColour(TColor colour)
{
    return Format("#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

std::optional<TTransparency> ParseTransparency(std::string_view text)
{
    // Modes are 0 for none, 1 for auto and 2 for a given colour; the first two carry the same
    // white that StampOptionsFromValues sets.
    if (SameText(text, "none"))
        return TTransparency { 0, clWhite };
    if (SameText(text, "auto"))
        return TTransparency { 1, clWhite };
    if (const auto colour = ParseHexColour(text))
        return TTransparency { 2, *colour };
    return std::nullopt;
}

std::optional<std::pair<int, int>> ParseSize(std::string_view text)
{
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A second x ends up in the height, so "10x20x30" fails here, as do a missing side and a
        // number too large for int.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1)
            return std::nullopt;
        return value;
    };
    const auto w = number(text.substr(0, x));
    const auto h = number(text.substr(x + 1));
    if (!w || !h)
        return std::nullopt;
    return std::pair { *w, *h };
}
