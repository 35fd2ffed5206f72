// The program against files made by an attacker or met at an unlucky
// moment: special files, damaged pictures, names that drive a terminal, and
// other people's files stamped in place.
#include "CliTestSupport.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/files/Encoders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// What a stamp run needs beside its pictures: the default options and a mark.
void WriteOptionsAndMark(const TempDir& dir)
{
    WriteFile(dir.File("empty.ini"), {});
    WriteFile(dir.File("mark.bmp"), EncodeBmp(PatternBitmap(20, 10))); // not all of the key colour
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

    // The plan of a dry run too, where a newline in a name would forge a line of its own.
    const std::string picture = "x\x1b]0;owned\x07\nforged -> line.png";
    WriteFile(dir.File(picture), EncodeImage(PatternBitmap(20, 10), TOutputFormat::Png));
    WriteOptionsAndMark(dir);
    run = RunCli(
        { "stamp", "--options", "empty.ini", "-w", "mark.bmp", "-n", "-o", "out", picture }, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string shown = "x\\x1b]0;owned\\x07\\x0aforged -> line.png";
    EXPECT_EQ(run.Out.rfind(shown + " -> out/" + shown + ": 20 x 10, mark ", 0), 0u) << run.Out;
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << run.Out;
    EXPECT_FALSE(HasRawControl(run.Out)) << run.Out;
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

// An output goes where it is named. A link planted at its name (in a folder
// others may write to) is a file that exists, never followed, also when it
// leads nowhere; with --force the link itself is replaced. So are the
// sub-folders made again under the output folder.
TEST(HostileFiles, OutputsAreNeverWrittenThroughLinks)
{
    TempDir dir;
    WriteFile(dir.File("empty.ini"), {});
    WriteFile(dir.File("pic.png"), EncodeImage(PatternBitmap(40, 30), TOutputFormat::Png));
    ASSERT_EQ(RunCli({ "wmk", "make", "--picture", "pic.png", "mark.wmk" }, dir.Path()).ExitCode, 0);
    fs::create_directory(dir.File("shared"));
    fs::permissions(dir.File("shared"), fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(dir.File("private"));
    const struct {
        std::vector<std::string> args;
        std::string output;
    } commands[] = {
        { { "stamp", "--options", "empty.ini", "-w", "mark.wmk", "--no-progress", "-o", "shared", "pic.png" },
            "shared/pic.png" },
        { { "convert", "pic.png", "shared/c.png" }, "shared/c.png" },
        { { "resize", "--filter", "box", "--size", "8x8", "pic.png", "shared/r.bmp" }, "shared/r.bmp" },
        { { "turn", "left", "pic.png", "shared/t.jpg" }, "shared/t.jpg" },
        { { "wmk", "make", "--picture", "pic.png", "shared/m.wmk" }, "shared/m.wmk" },
        { { "wmk", "picture", "mark.wmk", "shared/p.tif" }, "shared/p.tif" },
    };
    const std::vector<uint8_t> kept { 'k', 'e', 'e', 'p' };
    for (const auto& c : commands) {
        for (const bool dangling : { true, false }) {
            SCOPED_TRACE(c.output + (dangling ? ", a link to nothing" : ", a link to a file"));
            const fs::path link = dir.Path() / c.output;
            const fs::path target = dir.Path() / "private" / link.filename();
            if (!dangling)
                WriteFile(target, kept);
            fs::create_symlink(target, link);
            if (::geteuid() == 0) {
                ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0); // planted by another user
            }
            TRun run = RunCli(c.args, dir.Path());
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_NE(
                run.Err.find("\"" + c.output + "\" exists; use --force to replace it\n"), std::string::npos)
                << run.Err;
            EXPECT_TRUE(fs::is_symlink(link));

            std::vector<std::string> forced = c.args;
            forced.push_back("--force");
            run = RunCli(forced, dir.Path());
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_FALSE(fs::is_symlink(link));
            EXPECT_TRUE(fs::is_regular_file(link));
            if (dangling)
                EXPECT_FALSE(fs::exists(target));
            else
                EXPECT_EQ(ReadFile(target), kept);
            fs::remove(link);
            fs::remove(target);
        }
    }

    fs::create_directories(dir.File("photos/sub"));
    fs::copy_file(dir.File("pic.png"), dir.File("photos/sub/a.png"));
    fs::create_symlink(dir.File("private"), dir.File("shared/sub"));
    const TRun run = RunCli({ "stamp", "--options", "empty.ini", "-w", "mark.wmk", "--no-progress", "-r",
                                "-o", "shared", "photos" },
        dir.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
        "vellumstamp: photos/sub/a.png: \"shared/sub\" is a symbolic link; nothing is written through one\n"
        "vellumstamp: 0 stamped, 0 skipped, 1 failed\n");
    EXPECT_TRUE(fs::is_empty(dir.File("private")));
}

// In place, the file named is changed; the file a link points to only with
// --follow-links, and the link stays a link.
TEST(HostileFiles, InPlaceFollowsALinkOnlyWhenAsked)
{
    TempDir dir;
    WriteOptionsAndMark(dir);
    const std::vector<uint8_t> original = EncodeImage(PatternBitmap(120, 80), TOutputFormat::Png);
    WriteFile(dir.File("real.png"), original);
    fs::create_symlink("real.png", dir.File("link.png"));
    const std::vector<std::string> args { "stamp", "--options", "empty.ini", "-w", "mark.bmp", "--position",
        "top-left", "--in-place", "link.png" };

    TRun run = RunCli(args, dir.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
        "vellumstamp: link.png: it is a symbolic link; give --follow-links to stamp the file it points to\n");
    EXPECT_EQ(ReadFile(dir.File("real.png")), original);

    std::vector<std::string> following = args;
    following.push_back("--follow-links");
    run = RunCli(following, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(ReadFile(dir.File("real.png")), original);
    EXPECT_TRUE(fs::is_symlink(dir.File("link.png")));

    run = RunCli({ "stamp", "--follow-links", "-o", "out", "real.png" }, dir.Path());
    EXPECT_EQ(run.ExitCode, 2) << "--follow-links belongs to --in-place";
}

// With --force, an output that is another input of the same run (or the
// same one) would replace it before it is read: the original lost, the other
// picture stamped twice. Such outputs are refused before anything is
// written, found by name or, through a link to the folder, by the file itself.
TEST(HostileFiles, AnOutputThatIsAnInputIsNotReplaced)
{
    TempDir dir;
    WriteOptionsAndMark(dir);
    const std::vector<uint8_t> one = EncodeImage(PatternBitmap(60, 40), TOutputFormat::Png);
    const std::vector<uint8_t> two = EncodeImage(PatternBitmap(40, 60), TOutputFormat::Png);
    WriteFile(dir.File("1.png"), one);
    WriteFile(dir.File("2.png"), two);
    fs::create_directory_symlink(".", dir.File("here"));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        { { "-o", ".", "--name", "{n}.png", "2.png", "1.png" },
            "vellumstamp: 2.png: \"1.png\" is also an input of this run; it is not replaced\n"
            "vellumstamp: 1.png: \"2.png\" is also an input of this run; it is not replaced\n"
            "vellumstamp: 0 stamped, 0 skipped, 2 failed\n" },
        { { "-o", "here", "1.png" },
            "vellumstamp: 1.png: \"here/1.png\" is also an input of this run; it is not replaced\n" },
    };
    for (const auto& c : cases) {
        std::vector<std::string> args { "stamp", "--options", "empty.ini", "-w", "mark.bmp", "--no-progress",
            "--force", "-j", "1" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TRun run = RunCli(args, dir.Path());
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, c.err);
        EXPECT_EQ(ReadFile(dir.File("1.png")), one);
        EXPECT_EQ(ReadFile(dir.File("2.png")), two);
    }
}

// An endless standard input is read to the bound and refused there: within
// an address-space limit of the bound and a little more for the program.
TEST(HostileFiles, EndlessStandardInputStopsAtTheBound)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitiser's shadow memory is not the program's";
#endif
    TempDir dir;
    WriteOptionsAndMark(dir);
    const TRun run = RunTool("/bin/sh",
        { "-c", "ulimit -v 1468006; yes | \"$0\" stamp --options empty.ini -w mark.bmp -o out -",
            CliProgram() },
        dir.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "vellumstamp: stamp: Standard input is too large\n");
}

// Faults in a watermark file, a text mark and a 16-bit picture are told on
// one line, naming what failed, in this program's words: not a library's
// code, nor a line of the library's own beside ours.
TEST(HostileFiles, FaultsAreToldInOurWords)
{
    TempDir dir;
    WriteOptionsAndMark(dir);
    WriteFile(dir.File("pic.png"), EncodeImage(PatternBitmap(20, 10), TOutputFormat::Png));
    ASSERT_EQ(RunCli({ "wmk", "make", "--picture", "mark.bmp", "one.wmk" }, dir.Path()).ExitCode, 0);
    std::vector<uint8_t> two = ReadFile(dir.File("one.wmk"));
    two.insert(two.end(), two.begin(), two.end());
    WriteFile(dir.File("two.wmk"), two);
    // A 16-bit PNG whose compressed data has no zlib header.
    ASSERT_EQ(
        RunTool("convert",
            { "-size", "8x8", "xc:gray(50%)", "-depth", "16", "-define", "png:bit-depth=16", "deep.png" },
            dir.Path())
            .ExitCode,
        0);
    std::vector<uint8_t> deep = ReadFile(dir.File("deep.png"));
    const auto idat = std::search(deep.begin(), deep.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, deep.end());
    idat[4] = idat[5] = 0;
    WriteFile(dir.File("deep.png"), deep);

    const std::string twoStreams = "The watermark file cannot be read: its bzip2 stream is followed by more "
                                   "data, such as a second stream (bzip2 error -1)\n";
    const std::vector<std::string> stamp { "stamp", "--options", "empty.ini", "--no-progress", "-o", "out" };
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = stamp;
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    const struct {
        std::vector<std::string> args;
        std::string err; // its start, when it ends with a size measured from a font
    } cases[] = {
        { { "wmk", "show", "two.wmk" }, "vellumstamp: two.wmk: " + twoStreams },
        { with({ "-w", "two.wmk", "pic.png" }), "vellumstamp: two.wmk: " + twoStreams },
        { with({ "--text", std::string(60000, 'x'), "pic.png" }),
            "vellumstamp: --text: Image is too large (" },
        { with({ "-w", "mark.bmp", "deep.png" }),
            "vellumstamp: deep.png: PNG image is not valid: IDAT: unknown compression method\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const TRun run = RunCli(c.args, dir.Path());
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err.rfind(c.err, 0), 0u) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
}

// Running out of memory fails the file in hand, reported in the program's
// words, never an abort: the next file is still stamped and the run ends
// with status 1. The memory is cut by an address-space limit on the child.
TEST(HostileFiles, OutOfMemoryIsAFailureOfTheFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitiser's shadow memory is not the program's";
#endif
    TempDir dir;
    WriteOptionsAndMark(dir);
    WriteFile(dir.File("small.png"), EncodeImage(PatternBitmap(20, 10), TOutputFormat::Png));
    // 12000 x 12000 (432 MB of pixels) in a few bytes: one row, the rest missing.
    ASSERT_EQ(
        RunTool("/usr/bin/python3",
            { "-c",
                "import struct, zlib\n"
                "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', "
                "zlib.crc32(t + d))\n"
                "w = 12000\n"
                "open('big.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
                "struct.pack('>IIBBBBB', w, w, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(bytes(1 + "
                "3 * w))) + chunk(b'IEND', b''))\n" },
            dir.Path())
            .ExitCode,
        0);
    const std::string stamp = "\"$0\" stamp --options empty.ini -w mark.bmp --no-progress -j 1 -o out ";
    const struct {
        std::string command, err;
    } cases[] = {
        { stamp + "big.png small.png",
            "vellumstamp: big.png: Out of memory\nvellumstamp: 1 stamped, 0 skipped, 1 failed\n" },
        { "\"$0\" convert big.png big-copy.png", "vellumstamp: big.png: Out of memory\n" },
        { "head -c 400000000 /dev/zero | " + stamp + "-", "vellumstamp: stamp: Out of memory\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const TRun run
            = RunTool("/bin/sh", { "-c", "ulimit -v 450000; " + c.command, CliProgram() }, dir.Path());
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, c.err);
    }
    EXPECT_EQ(FileNames(dir.Path() / "out"), std::vector<std::string> { "small.png" });
}

// 83 bytes found by fuzzing: "ftyp" at offset 4 makes the metadata library
// take the file for a QuickTime video, whose parser asked for gigabytes (the
// program grew past 24 GB over seven minutes). A picture's metadata is never
// read as a video's, so the file goes straight to its reader's verdict.
TEST(HostileFiles, BytesThatLookLikeAVideoAreReadAsThePictureNamed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitiser's shadow memory is not the program's";
#endif
    TempDir dir;
    WriteFile(dir.File("clip.tga"),
        { 0x49, 0x52, 0x2a, 0x00, 0x66, 0x74, 0x79, 0x70, 0xe0, 0x09, 0x00, 0x00, 0xb0, 0x60, 0x00, 0x00,
            0xbd, 0xbd, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0xbd, 0xbd, 0xbd, 0x29, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd, 0xbd,
            0xbd, 0xff, 0xff, 0x5f, 0x30, 0x00, 0xe5, 0x1b, 0xfd, 0x44, 0x52, 0x09, 0x00, 0x00, 0xff, 0x00,
            0x00, 0x00, 0x00, 0xbd, 0xbd, 0xbd, 0xbd, 0x00, 0x12, 0x00, 0x00, 0x01, 0x03, 0x00, 0x3d, 0x27,
            0x68, 0x74, 0x74 });
    const TRun run = RunCliWithin({ "convert", "clip.tga", "clip.png" }, dir.Path(), int64_t { 1 } << 30);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "vellumstamp: clip.tga: TGA image is not valid: not a TGA file of a known kind\n");
}
