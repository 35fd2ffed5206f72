/*
 * Checks how the eight program options travel between a value array and the "[Options]" section,
 * and where the files that hold them are placed. Saved text is compared literally, then loaded
 * again; single stored texts show the defaults and limits applied on reading. An in-memory INI
 * class that fails on demand shows what remains of a broken save. The last test changes the
 * program path override and an environment variable, both process-wide, so the order of its steps
 * matters.
 */
#include "persist/OptionsStore.h"
#include "persist/AppFiles.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

using namespace testing_support;

namespace
{

// The order is that of the saved keys: Filter, Merge, Color, Position, Hotkey, OpenAs, Margin,
// Cross. In the hotkey the high byte holds the modifiers and the low byte the key, so 0x407B is
// Ctrl (0x40) with F12 (0x7B).
const TOptionValues kDefaults = { 3, 3, 1, 0, 0x407B, 0, 10, 0 };

} // namespace

TEST(OptionsStore, MissingFileGivesTheDefaults)
{
    TempDir dir;
    TIniFile ini(dir.File("none.ini"));
    EXPECT_EQ(DefaultOptionValues(), kDefaults);
    EXPECT_EQ(LoadOptions(ini), kDefaults);
    EXPECT_FALSE(LoadOpenAs(ini));
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(ini.FileName()));
}

TEST(OptionsStore, SaveWritesTheEightKeysInOrder)
{
    TempDir dir;
    TIniFile ini(dir.File("o.ini"));
    SaveOptions(ini, kDefaults);
    EXPECT_EQ(ReadText(ini.FileName()),
        "[Options]\nFilter=3\nMerge=3\nColor=1\nPosition=0\n"
        "Hotkey=Ctrl+F12\nOpenAs=0\nMargin=10\nCross=0\n");
    EXPECT_EQ(LoadOptions(ini), kDefaults);

    // Hotkey 0 is saved as an empty text and must load as 0 again, not as the default Ctrl+F12
    // that a missing key gives.
    const TOptionValues other = { -1, 10, -1, 5, 0, 1, 0, 3 };
    SaveOptions(ini, other);
    EXPECT_EQ(ReadText(ini.FileName()),
        "[Options]\nFilter=-1\nMerge=10\nColor=-1\nPosition=5\n"
        "Hotkey=\nOpenAs=1\nMargin=0\nCross=3\n");
    EXPECT_EQ(LoadOptions(ini), other);
}

// Most numbers out of range move to the nearest limit (Merge 25 gives 10, Margin -3 gives 0), but
// a Filter of 9 becomes -1. Text that is no number gives the default, while an unknown or empty
// hotkey gives 0. OpenAs turns any non-zero number into 1.
TEST(OptionsStore, ReadingAppliesDefaultsAndLimits)
{
    struct {
        TOptionIndex index;
        const char* stored;
        int expected;
    } const cases[] = {
        { oiMerge, "0", 1 },
        { oiMerge, "25", 10 },
        { oiMerge, "x", 3 },
        { oiMargin, "80", 50 },
        { oiMargin, "-3", 0 },
        { oiMargin, "", 10 },
        { oiPosition, "9", 5 },
        { oiPosition, "-5", -1 },
        { oiPosition, "-1", -1 },
        { oiColor, "7", 2 },
        { oiCross, "4", 3 },
        { oiCross, "0x3", 3 },
        { oiFilter, "9", -1 },
        { oiFilter, "-2", -1 },
        { oiFilter, "6", 6 },
        { oiFilter, "0x2", 2 },
        { oiFilter, "0x", 3 },
        { oiFilter, "Bell", 3 },
        { oiOpenAs, "2", 1 },
        { oiOpenAs, "-1", 1 },
        { oiOpenAs, "yes", 0 },
        { oiHotkey, "ctrl+f12", 0x407B },
        { oiHotkey, "^F12", 0x407B },
        { oiHotkey, "", 0 },
        { oiHotkey, "Ctrl+Nothing", 0 },
        { oiHotkey, "Shift+Alt+Home", 0xA024 },
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A separate file for each case keeps the other seven keys missing, so they must come out
        // as defaults.
        TIniFile ini(dir.File(std::string(OptionTable[c.index].Key) + c.stored + ".ini"));
        ini.WriteString("Options", OptionTable[c.index].Key, c.stored);
        TOptionValues expected = kDefaults;
        expected[c.index] = c.expected;
        EXPECT_EQ(LoadOptions(ini), expected) << OptionTable[c.index].Key << "=" << c.stored;
    }
}

TEST(OptionsStore, KeypadDigitReadsBackAsTheMainRowDigit)
{
    TempDir dir;
    TIniFile ini(dir.File("o.ini"));
    TOptionValues values = kDefaults;
    values[oiHotkey] = 0x4065; // Ctrl + keypad 5
    SaveOptions(ini, values);
    // The text form has one name for both digit keys, so keypad 5 (0x65) comes back as main-row 5
    // (0x35) with Ctrl kept.
    EXPECT_EQ(ini.ReadString("Options", "Hotkey", ""), "Ctrl+5");
    EXPECT_EQ(LoadOptions(ini)[oiHotkey], 0x4035);
}

TEST(OptionsStore, OpenAsAloneLeavesTheOtherKeys)
{
    TempDir dir;
    TIniFile ini(dir.File("o.ini"));
    TOptionValues values = { 0, 7, 2, 4, 0x4041, 1, 20, 1 };
    SaveOptions(ini, values);
    EXPECT_TRUE(LoadOpenAs(ini));
    SaveOpenAs(ini, false);
    EXPECT_FALSE(LoadOpenAs(ini));
    // Only this entry may differ from what was saved; a SaveOpenAs that wrote the other keys back
    // as defaults would fail the comparison.
    values[oiOpenAs] = 0;
    EXPECT_EQ(LoadOptions(ini), values);
}

// An options file whose writes start failing after a number of them.
class TFailingIni : public TCustomIniFile
{
public:
    TFailingIni(int allowed)
        : TCustomIniFile("mem.ini")
        , allowed_(allowed)
    {
    }
    std::string ReadString(
        const std::string& section, const std::string& ident, const std::string& defaultValue) const override
    {
        std::string value;
        return FindIniValue(text_, section, ident, value) ? value : defaultValue;
    }
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override
    {
        // The count is tested before it drops: with 2 allowed, the calls see 2, 1 and 0, and the
        // third throws. Throwing before text_ changes keeps the refused key out, and later calls
        // go on failing.
        if (allowed_-- <= 0)
            throw EIniFileException(Format(msg::UnableToWrite, FileName().c_str()));
        text_ = SetIniValue(text_, section, ident, value);
    }
    std::string text_;

private:
    int allowed_;
};

TEST(OptionsStore, FailedSaveKeepsTheKeysWrittenBefore)
{
    TFailingIni ini(2);
    // The third key, Color, is refused. SaveOptions must pass the exception on, neither undoing
    // Filter and Merge nor trying the rest.
    EXPECT_THROW(SaveOptions(ini, kDefaults), EIniFileException);
    EXPECT_EQ(ini.text_, "[Options]\nFilter=3\nMerge=3\n");
}

// The program file need not exist; whether its folder takes files decides the place. The
// configuration folder is pointed into the temporary one first, so the fallback does not touch the
// user's own settings.
TEST(AppFiles, BesideTheProgramOrInTheConfigFolder)
{
    TempDir dir;
    SetProgramPathOverride(dir.File("vellumstamper"));
    EXPECT_EQ(OptionsFilePath(), dir.File("vellumstamper.ini"));
    EXPECT_EQ(OpeningWatermarkPath(), dir.File("vellumstamper.wmk"));

    // A folder that takes no files: the configuration folder, created on demand.
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards oldXdg serves only to tell whether the variable was set.
    const std::string saved = oldXdg ? oldXdg : "";
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    SetProgramPathOverride(dir.File("missing/vellumstamper.bin"));
    EXPECT_EQ(OptionsFilePath(), dir.File("config/vellumstamper/vellumstamper.ini"));
    EXPECT_EQ(OpeningWatermarkPath(), dir.File("config/vellumstamper/vellumstamper.wmk"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("config/vellumstamper")));
    // An installed program, even one whose folder root may write to.
    SetProgramPathOverride(InstalledProgramFolder() + "/vellumstamper");
    EXPECT_EQ(OptionsFilePath(), dir.File("config/vellumstamper/vellumstamper.ini"));

    // Without the override: this program's own path (nothing is written).
    SetProgramPathOverride("");
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ProgramFilePath(), self);
    // The path beside the program is expected only if this user may write to that folder, which
    // depends on where the tests were built.
    if (::access(std::filesystem::path(self).parent_path().c_str(), W_OK) == 0) {
        EXPECT_EQ(OptionsFilePath(), ChangeFileExt(self, ".ini"));
    }
    // An unset variable and an empty one differ, so it is removed again if it was not there
    // before.
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
