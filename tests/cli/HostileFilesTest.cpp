// The program against files made by an attacker or met at an unlucky
// moment: special files, damaged pictures, names that drive a terminal, and
// other people's files stamped in place.
#include "CliTestSupport.h"

#include "cli/Encoders.h"
#include "platform/graphics/BmpCodec.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::PatternBitmap;
using testing_support::TempDir;

namespace
{

void AppendLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A placeable 10 x 10 metafile that draws a rectangle, without its end record.
std::vector<uint8_t> WmfWithoutEndRecord()
{
    std::vector<uint8_t> w;
    for (const auto& [value, bytes] : std::initializer_list<std::pair<uint32_t, int>> { { 0x9AC6CDD7, 4 },
             { 0, 2 }, { 0, 2 }, { 0, 2 }, { 10, 2 }, { 10, 2 }, { 96, 2 }, { 0, 4 }, { 0, 2 }, // placeable
             { 1, 2 }, { 9, 2 }, { 0x300, 2 }, { 0, 4 }, { 8, 2 }, { 0, 4 }, { 0, 2 }, // header
             { 7, 4 }, { 0x041B, 2 }, { 8, 2 }, { 8, 2 }, { 2, 2 }, { 2, 2 } }) // rectangle
        AppendLe(w, value, bytes);
    return w;
}

bool HasRawControl(const std::string& text)
{
    for (const char c : text)
        if (c == '\x1b' || c == '\x07')
            return true;
    return false;
}

struct stat Status(const fs::path& path)
{
    struct stat st {
    };
    ::stat(path.c_str(), &st);
    return st;
}

} // namespace

// A FIFO would block the open for ever, a device never end; a folder has no
// picture. All are refused at once, each with its reason.
TEST(HostileFiles, OnlyRegularFilesAreRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0644), 0);
    fs::create_directory(dir.File("folder.png"));
    fs::create_symlink("/dev/zero", dir.File("zero.png"));
    const struct {
        std::string input, reason;
    } cases[] = {
        { "fifo.png", "It is not a regular file." },
        { "zero.png", "It is not a regular file." }, // a device
        { "folder.png", "Is a directory" },
    };
    for (const auto& c : cases) {
        const TRun run = RunCli({ "convert", c.input, "out.png" }, dir.Path());
        EXPECT_EQ(run.ExitCode, 1) << c.input;
        EXPECT_EQ(run.Err,
            "vellumstamp: " + c.input + ": Cannot open file \"" + c.input + "\". " + c.reason + "\n");
    }
    EXPECT_FALSE(fs::exists(dir.File("out.png")));
}

TEST(HostileFiles, DamagedMetafileFailsNamingTheFileAndTheFault)
{
    TempDir dir;
    WriteFile(dir.File("cut.wmf"), WmfWithoutEndRecord());
    const TRun run = RunCli({ "convert", "cut.wmf", "out.png" }, dir.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
        "vellumstamp: cut.wmf: Windows metafile is not valid: the file is truncated (it has no end "
        "record)\n");
    EXPECT_FALSE(fs::exists(dir.File("out.png")));
}

// Names from a file or a folder listing are shown escaped, never sent raw to
// the terminal (title, screen, clipboard).
TEST(HostileFiles, ControlCharactersAreShownEscaped)
{
    TempDir dir;
    const std::string name = "\x1b]0;owned\x07\x1b]52;c;eA==\x07";
    std::vector<uint8_t> stream = { 'T', 'P', 'F', '0', 9, 'T', 'P', 'i', 'c', 'P', 'a', 'n', 'e', 'l' };
    stream.push_back(static_cast<uint8_t>(name.size()));
    stream.insert(stream.end(), name.begin(), name.end());
    stream.insert(stream.end(), { 0, 0 });
    WriteFile(dir.File("hostile.wmk"), stream);
    TRun run = RunCli({ "wmk", "show", "hostile.wmk" }, dir.Path());
    EXPECT_FALSE(HasRawControl(run.Out + run.Err)) << run.Out << run.Err;
    EXPECT_EQ(run.Out.rfind("object \\x1b]0;owned\\x07\\x1b]52;c;eA==\\x07: TPicPanel\n", 0), 0u) << run.Out;

    run = RunCli({ "convert", "\x1b[2J.png", "out.png" }, dir.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(
        run.Err, "vellumstamp: \\x1b[2J.png: Cannot open file \"\\x1b[2J.png\". No such file or directory\n");
}

// In place, a file keeps its owner and group, a file without write
// permission is left alone unless --force is given, and the other names of
// a hard-linked file keep the old picture (the user is told).
TEST(HostileFiles, InPlaceTreatsOtherPeoplesFilesWithCare)
{
    TempDir dir;
    WriteFile(dir.File("empty.ini"), {});
    WriteFile(dir.File("mark.bmp"), EncodeBmp(PatternBitmap(20, 10))); // not all of the key colour
    const std::vector<uint8_t> original = EncodeImage(PatternBitmap(120, 80), TOutputFormat::Png);
    auto stampInPlace = [&](const std::string& file, bool force) {
        std::vector<std::string> args { "stamp", "--options", "empty.ini", "-w", "mark.bmp", "--position",
            "top-left", "--in-place", file };
        if (force)
            args.push_back("--force");
        return RunCli(args, dir.Path());
    };

    WriteFile(dir.File("ro.png"), original);
    ::chmod(dir.File("ro.png").c_str(), 0444);
    TRun run = stampInPlace("ro.png", false);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
        "vellumstamp: ro.png: Cannot create file \"" + fs::canonical(dir.File("ro.png")).string()
            + "\". Permission denied (use --force to replace it anyway)\n");
    EXPECT_EQ(ReadFile(dir.File("ro.png")), original);
    run = stampInPlace("ro.png", true);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(ReadFile(dir.File("ro.png")), original);
    EXPECT_EQ(Status(dir.File("ro.png")).st_mode & 07777, 0444u);

    WriteFile(dir.File("linked.png"), original);
    fs::create_hard_link(dir.File("linked.png"), dir.File("other-name.png"));
    run = stampInPlace("linked.png", false);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Err.find("note: the file had 1 other hard link(s), which keep the old picture"),
        std::string::npos)
        << run.Err;
    EXPECT_NE(ReadFile(dir.File("linked.png")), original);
    EXPECT_EQ(ReadFile(dir.File("other-name.png")), original);

    if (::geteuid() == 0) {
        WriteFile(dir.File("theirs.png"), original);
        ASSERT_EQ(::chown(dir.File("theirs.png").c_str(), 65534, 65534), 0);
        run = stampInPlace("theirs.png", false);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(ReadFile(dir.File("theirs.png")), original);
        EXPECT_EQ(Status(dir.File("theirs.png")).st_uid, 65534u);
        EXPECT_EQ(Status(dir.File("theirs.png")).st_gid, 65534u);
    }
}
