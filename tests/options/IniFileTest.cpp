/*
 * Pins down how INI text is searched, changed and stored. Some tests call FindIniValue and
 * SetIniValue on strings in memory, which settles the layout rules without touching the disk; the
 * others go through TIniFile in a temporary folder and then look at the file's bytes, permissions
 * and links. Two promises run through them: a read that cannot find its key falls back to the
 * caller's default, and a write that cannot be done raises EIniFileException and leaves the old
 * content whole.
 */
#include "platform/core/IniFile.h"
#include "persist/PersistTestSupport.h"
#include "platform/core/Exception.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace testing_support;

TEST(IniFile, FirstWriteCreatesFileAndSection)
{
    TempDir dir;
    TIniFile ini(dir.File("a.ini"));
    // Reading before the file exists must give the default rather than raise.
    EXPECT_EQ(ini.ReadString("Options", "Filter", "none"), "none");
    ini.WriteString("Options", "Filter", "3");
    ini.WriteString("Options", "Merge", "4");
    EXPECT_EQ(ReadText(dir.File("a.ini")), "[Options]\nFilter=3\nMerge=4\n");
    // Section and key names match without regard to case, although the file keeps the spelling of
    // the first write.
    EXPECT_EQ(ini.ReadString("options", "MERGE", ""), "4");
}

// One edit of a text: the value "v" is written under ident in section "Options" of before, and the
// whole result must equal after, byte for byte.
struct WriteCase {
    const char* name;
    const char* before;
    const char* ident;
    const char* after;
};

// A rewritten line loses the spaces around "=" but keeps the key's own spelling. A new key goes
// after the last non-blank line of its section, and a comment counts as such a line. A new section
// is set off by one blank line, and a blank line already at the end serves for it.
TEST(IniFile, WriteKeepsTheProfileLayout)
{
    const WriteCase cases[] = {
        { "rewritten key keeps its line and spelling", "[options]\nfilter = 1\nMerge=2\n", "FILTER",
            "[options]\nfilter=v\nMerge=2\n" },
        { "new key at the end of its section", "[A]\nx=1\n\n[Options]\nk=1\n; note\n\n[B]\ny=2\n", "n",
            "[A]\nx=1\n\n[Options]\nk=1\n; note\nn=v\n\n[B]\ny=2\n" },
        { "new section after the others", "[A]\nx=1\n\n", "k", "[A]\nx=1\n\n[Options]\nk=v\n" },
        { "Windows line ends kept", "[Options]\r\nk=1\r\nm=2\r\n", "m", "[Options]\r\nk=1\r\nm=v\r\n" },
        { "last line without line end", "[Options]\nk=1", "n", "[Options]\nk=1\nn=v\n" },
        { "first of two equal sections", "[Options]\nk=1\n[OPTIONS]\nk=2\n", "k",
            "[Options]\nk=v\n[OPTIONS]\nk=2\n" },
        { "first of two equal keys, the one reads find", "[Options]\nk=1\nK=2\n", "k",
            "[Options]\nk=v\nK=2\n" },
        { "a key outside any section is not the section's", "k=1\n", "k", "k=1\n\n[Options]\nk=v\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetIniValue(c.before, "Options", c.ident, "v"), c.after) << c.name;
}

TEST(IniFile, ReadFindsKeysLikeTheProfileFunctions)
{
    // The decoys matter: "Key" also stands in an earlier section, "top" before any section, and
    // "Later" under a name that merely begins with "Options". Spaces inside the brackets and
    // around key and value are dropped, and quotes go only when they form a pair.
    const std::string text = "top=0\n[Other]\nKey=other\n[ Options ]\n  Key =  spaced value \n"
                             "Quoted=\"a b\"\nSingle='x'\nHalf=\"y\n;Comment=1\nNoEquals\n"
                             "Empty=\n[Options2]\nLater=1\n";
    struct {
        const char* ident;
        bool found;
        const char* value;
    } const cases[] = {
        { "key", true, "spaced value" },
        { "QUOTED", true, "a b" },
        { "Single", true, "x" },
        { "Half", true, "\"y" },
        { "Empty", true, "" },
        { ";Comment", false, "" },
        { "NoEquals", false, "" },
        { "top", false, "" },
        { "Later", false, "" },
    };
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(FindIniValue(text, "options", c.ident, value), c.found) << c.ident;
        // The value is compared only for keys that are found; its content after a failed search is
        // left open.
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.ident;
        }
    }
}

TEST(IniFile, ValuesAreCutAt2047Characters)
{
    TempDir dir;
    TIniFile ini(dir.File("a.ini"));
    ini.WriteString("Options", "Long", std::string(3000, 'x'));
    EXPECT_EQ(ini.ReadString("Options", "Long", ""), std::string(2047, 'x'));
}

TEST(IniFile, IntegersAndBooleans)
{
    // -99 is the default passed to the read, and no valid text in the table yields it, so it marks
    // a refused text. Hex may fill all 32 bits and wraps to negative (0xFFFFFFFF gives -1), while
    // decimal must fit a signed int: 2147483648 is refused. Trailing characters, as in 12abc,
    // refuse the whole text.
    struct {
        const char* text;
        int value;
    } const cases[] = {
        { "5", 5 },
        { "-1", -1 },
        { "+7", 7 },
        { "0x2", 2 },
        { "0X1f", 31 },
        { "0xFFFFFFFF", -1 },
        { "0x", -99 },
        { "0xZ", -99 },
        { "0x100000000", -99 },
        { "abc", -99 },
        { "12abc", -99 },
        { "", -99 },
        { "-", -99 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", -99 },
        { "1.5", -99 },
        { "$10", -99 },
    };
    TempDir dir;
    TIniFile ini(dir.File("a.ini"));
    for (const auto& c : cases) {
        ini.WriteString("S", "I", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "I", -99), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 7), 7);

    // Any non-zero number reads as true; "word" is no number and falls back to the default, false.
    for (const auto& [text, value] :
        { std::pair { "2", true }, { "0", false }, { "word", false }, { "0x1", true } }) {
        ini.WriteString("S", "B", text);
        EXPECT_EQ(ini.ReadBool("S", "B", false), value) << text;
    }
    ini.WriteBool("S", "B", true);
    ini.WriteInteger("S", "I", -12);
    EXPECT_EQ(ReadText(ini.FileName()), "[S]\nI=-12\nB=1\n");
}

TEST(IniFile, RefusedWriteRaisesAndKeepsEarlierKeys)
{
    TempDir dir;
    const std::string path = dir.File("a.ini");
    TIniFile ini(path);
    ini.WriteString("Options", "First", "1");
    // No write permission at all marks the file read-only, for the superuser as well.
    ::chmod(path.c_str(), 0444);
    try {
        ini.WriteString("Options", "Second", "2");
        // FAIL returns from the test, so a write that wrongly succeeds is reported here and the
        // checks below do not run.
        FAIL() << "a read-only file took the write";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message, "Unable to write to " + path);
    }
    EXPECT_EQ(ReadText(path), "[Options]\nFirst=1\n");
    EXPECT_EQ(ini.ReadString("Options", "First", ""), "1");
}

// The three paths fail for different reasons: the target is itself a folder, its parent does not
// exist, or its parent is a regular file. Reads give the default in all three, and only the write
// raises.
TEST(IniFile, UnwritablePlacesRaiseAndReadAsMissing)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.ini"));
    WriteText(dir.File("file"), "x");
    for (const std::string& path :
        { dir.File("folder.ini"), dir.File("missing/a.ini"), dir.File("file/a.ini") }) {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("Options", "Key", "default"), "default") << path;
        EXPECT_THROW(ini.WriteString("Options", "Key", "1"), EIniFileException) << path;
    }
}

TEST(IniFile, RewriteKeepsPermissionsAndFollowsLinks)
{
    TempDir dir;
    const std::string real = dir.File("real.ini");
    WriteText(real, "[Options]\nk=1\n");
    ::chmod(real.c_str(), 0600);
    std::filesystem::create_symlink(real, dir.File("link.ini"));
    TIniFile ini(dir.File("link.ini"));
    ini.WriteString("Options", "k", "2");
    // Renaming a new file over the link's own path would replace the link and leave real.ini with
    // the old value; this check and the next catch that.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(ReadText(real), "[Options]\nk=2\n");
    struct stat st {
    };
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(IniFile, OversizedFileIsReadInPartAndNeverCut)
{
    TempDir dir;
    const std::string path = dir.File("big.ini");
    std::string text = "[Options]\nk=1\n";
    // The text is 14 + MaxFileSize + 1 bytes, 15 over the limit. The key stands at the very start,
    // so a partial read still finds it, whereas a rewrite from that part would lose the tail and
    // must be refused.
    text += std::string(TIniFile::MaxFileSize, ';') + "\n";
    WriteText(path, text);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Options", "k", ""), "1");
    EXPECT_THROW(ini.WriteString("Options", "k", "2"), EIniFileException);
    EXPECT_EQ(std::filesystem::file_size(path), text.size());
}

// Stray carriage returns and headers without "]" in any mix of line ends: a
// written key always reads back, and the lines it does not touch keep their
// bytes (a rewrite that changed their ends could change their meaning).
TEST(IniFile, WrittenKeysReadBackWhateverTheLineEnds)
{
    const char* const texts[] = {
        "\n[Options\r\r\nk=1\r\n",
        "[Options\r\r\n",
        "[A]\n[Options\r\n\r\r\nk=1",
        "[Options]\rk=1\r",
        "[Options]\r\n\rk=1\r\r\n[B]\r\nk=2",
        "k=0\r\r\n[ options \r\r\n\r\n",
        "\r\r\n\r\n",
        "[Options]\nk=1\nK=2\nMerge=3\nmerge=4\n", // duplicate keys
        "\t[Options]\r\nMcrge=4\r\n\r\nh[e\xb3r]\r\nMc\r", // found by fuzzing: a lone CR at the end
        "",
    };
    for (const char* text : texts) {
        std::string file = text;
        // The text carries over from one key to the next, and "k" comes twice: the third write
        // must find the line that the first one made or changed. The key's own name serves as the
        // value, so a mix-up between the two shows.
        for (const char* key : { "k", "Merge", "k" }) {
            file = SetIniValue(file, "Options", key, key);
            std::string value;
            EXPECT_TRUE(FindIniValue(file, "Options", key, value)) << '"' << file << '"';
            EXPECT_EQ(value, key) << '"' << file << '"';
        }
    }
    EXPECT_EQ(
        SetIniValue("[A]\r\r\nx=1\n[Options]\nk=1\n", "Options", "k", "v"), "[A]\r\r\nx=1\n[Options]\nk=v\n");
}

// A folder that takes no new file: the write fails cleanly and the old file
// stays whole, never rewritten in place.
TEST(IniFile, NoRewriteInPlaceWhenTheFolderTakesNoFile)
{
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteText(path, "[Options]\nFirst=1\nSecond=2\n");
    ::chmod(path.c_str(), 0666);
    ::chmod(dir.Path().c_str(), 0555);
    // The superuser passes permission checks, so the write runs after root rights are dropped, in
    // a child process so that the test itself keeps its own. The file is still writable here and
    // only its folder is not, so a rewrite in place would succeed and return "written".
    const std::string result = persist_testing::InChild([&] {
        persist_testing::DropRoot();
        try {
            TIniFile(path).WriteString("Options", "Second", "3");
            return std::string("written");
        } catch (const EIniFileException& e) {
            return e.Message;
        }
    });
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(result, "Unable to write to " + path);
    EXPECT_EQ(ReadText(path), "[Options]\nFirst=1\nSecond=2\n");
}
