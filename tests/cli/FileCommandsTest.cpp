// convert, resize and turn as a program against the library calls they
// stand for; the command line's usage errors, help and version.
#include "CliTestSupport.h"

#include "imaging/Resample.h"
#include "imaging/Turn.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/files/Encoders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::PatternBitmap;
using testing_support::TempDir;

// Each case runs the program in the temporary folder, reads its output back with the library's own
// readers and compares it with the same operation done here in the test. The outputs in the table
// are PNG, BMP and TIFF, which lose nothing, so the pixels must match exactly; JPEG is checked by
// file size alone.
TEST(FileCommands, GiveTheLibrarysPictures)
{
    // Needed for LoadFromFile below, which runs in the test's own process; what the program
    // registers for itself does not reach here.
    RegisterImageFormats();
    TempDir dir;
    // An odd width makes row padding matter: 41 pixels take 123 bytes, which a BMP row pads to
    // 124.
    const TBitmap source = PatternBitmap(41, 29);
    WriteFile(dir.Path() / "in.png", EncodeImage(source, TOutputFormat::Png));
    WriteFile(dir.Path() / "in.tga", EncodeTga(source));

    // The target's format and size must be set before the call, as w and h reach ResampleBitmap
    // only through t.
    auto resized = [&](uint8_t filter, int w, int h) {
        TBitmap s = source, t;
        t.SetPixelFormat(pf24bit);
        t.SetSize(w, h);
        ResampleBitmap(s, t, filter);
        return t;
    };
    struct Case {
        std::vector<std::string> args;
        std::function<TBitmap()> expected;
    };
    // The filter numbers must stay paired with the names on the command line: 6 with lanczos3, 5
    // with BSpline. The expected picture is a function, so it is worked out only when its case is
    // checked.
    const std::vector<Case> cases = {
        { { "convert", "in.png", "out.bmp" }, [&] { return source; } },
        { { "convert", "in.tga", "out.tif" }, [&] { return source; } },
        { { "resize", "--filter", "lanczos3", "--size", "37x23", "in.png", "out.png" },
            [&] { return resized(6, 37, 23); } },
        { { "resize", "--filter", "BSpline", "--size", "80x3", "in.tga", "out.bmp" },
            [&] { return resized(5, 80, 3); } },
        { { "turn", "left", "in.png", "out.png" }, [&] { return *TurnBitmapLeft(source); } },
        { { "turn", "right", "in.tga", "out.tif" }, [&] { return *TurnBitmapRight(source); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        // Cases share output names, and without --force the program refuses a name that exists:
        // the BSpline case would fail on the out.bmp left by the first convert.
        fs::remove(dir.Path() / c.args.back());
        const TRun run = RunCli(c.args, dir.Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        TPicture written;
        written.LoadFromFile((dir.Path() / c.args.back()).string());
        EXPECT_TRUE(testing_support::SamePixels(written.Bitmap(), c.expected()));
    }

    // JPEG output follows --quality.
    ASSERT_EQ(RunCli({ "convert", "-q", "10", "in.png", "low.jpg" }, dir.Path()).ExitCode, 0);
    ASSERT_EQ(RunCli({ "convert", "--quality", "95", "in.png", "high.jpeg" }, dir.Path()).ExitCode, 0);
    // The source is the same, so the coarser quality 10 must give the smaller file.
    EXPECT_LT(fs::file_size(dir.Path() / "low.jpg"), fs::file_size(dir.Path() / "high.jpeg"));

    // Errors name the file; an existing output stays.
    TRun run = RunCli({ "convert", "in.png", "out.bmp" }, dir.Path());
    // The out.bmp in the way is the one the BSpline case left behind, so this check depends on the
    // loop above.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "vellumstamp: in.png: \"out.bmp\" exists; use --force to replace it\n");
    run = RunCli({ "turn", "left", "absent.png", "x.png" }, dir.Path());
    EXPECT_EQ(run.ExitCode, 1);
    // rfind from position 0 matches only at the start, which leaves the system's reason after the
    // file name unchecked.
    EXPECT_EQ(run.Err.rfind("vellumstamp: absent.png: Cannot open file \"absent.png\".", 0), 0u) << run.Err;
}

// No a.png exists here, yet the status must be 2 and not the 1 of a file that cannot be opened:
// the arguments are judged before any input.
TEST(CommandLine, BadUsageExitsWithTwo)
{
    TempDir dir;
    // The first case, an empty list, is the program run with no arguments at all.
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "frobnicate" },
        { "stamp", "a.png" },
        { "stamp", "-o", "out" },
        { "stamp", "-o", "out", "--in-place", "a.png" },
        { "stamp", "--in-place", "--format", "png", "a.png" },
        { "stamp", "--position", "middle", "-o", "out", "a.png" },
        { "stamp", "--merge", "11", "-o", "out", "a.png" },
        { "stamp", "--margin", "-1", "-o", "out", "a.png" },
        { "stamp", "--transparency", "12345", "-o", "out", "a.png" },
        { "stamp", "--cross", "x", "-o", "out", "a.png" },
        { "stamp", "-j", "0", "-o", "out", "a.png" },
        { "stamp", "--format", "gif", "-o", "out", "a.png" },
        { "stamp", "--quality", "101", "-o", "out", "a.png" },
        { "convert", "a.png" },
        { "convert", "a.png", "b.gif" },
        { "resize", "--size", "10x10", "a.png", "b.png" },
        { "resize", "--filter", "bell", "--size", "0x10", "a.png", "b.png" },
        { "resize", "--filter", "cubic", "--size", "10x10", "a.png", "b.png" },
        { "turn", "up", "a.png", "b.png" },
        { "wmk" },
        { "wmk", "make", "out.wmk" },
        { "wmk", "make", "--picture", "a.png", "--width", "0", "out.wmk" },
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        const TRun run = RunCli(args, dir.Path());
        EXPECT_EQ(run.ExitCode, 2) << line;
        EXPECT_EQ(run.Out, "") << line;
        EXPECT_EQ(run.Err.rfind("vellumstamp: ", 0), 0u) << line << "\n" << run.Err;
    }
    // One check after the loop is enough, since a file or an "out" folder made by any case would
    // still be there.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(CommandLine, HelpOnEveryCommandAndVersion)
{
    TempDir dir;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "--help" }, "wmk" },
        { { "stamp", "--help" }, "--transparency" },
        { { "convert", "-h" }, "OUTPUT" },
        { { "resize", "--help" }, "lanczos3" },
        { { "turn", "--help" }, "left|right" },
        { { "wmk", "--help" }, "make" },
        { { "wmk", "show", "--help" }, "FILE" },
        { { "wmk", "picture", "--help" }, "OUTPUT" },
        { { "wmk", "make", "--help" }, "--frame-color" },
        { { "--version" }, "vellumstamp " },
    };
    for (const auto& [args, expected] : cases) {
        const TRun run = RunCli(args, dir.Path());
        EXPECT_EQ(run.ExitCode, 0) << args[0];
        // Only a telling word is looked for, so help can be reworded around it, and the version
        // number may change.
        EXPECT_NE(run.Out.find(expected), std::string::npos) << run.Out;
        // Help that was asked for is a result: it goes to standard output with status 0, unlike
        // the usage errors above.
        EXPECT_EQ(run.Err, "");
    }
}
