// The stamp command on batches as people run it: folders and their
// sub-folders, name templates, repeated runs, dry runs, pipes, pictures
// named for another type, marks sized by the picture, shrunk to fit or
// tiled, and text marks. Expected pixels are worked out by hand from solid
// pictures and marks.
#include "CliTestSupport.h"

#include "cli/Batch.h"
#include "cli/Watermark.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/FileTypes.h"
#include "platform/imageformats/files/PictureSize.h"
#include "support/TestImages.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::PatternBitmap;
using testing_support::SolidBitmap;
using testing_support::TempDir;

namespace
{

constexpr TColor kGround = RGB(40, 80, 120);
constexpr TColor kInk = RGB(250, 10, 130);

class StampBatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterImageFormats();
        WriteFile(Path("empty.ini"), {});
        // A solid mark: any pixel it covers at merge 10 takes its colour exactly.
        WriteFile(Path("mark.bmp"), EncodeBmp(SolidBitmap(40, 10, kInk)));
    }

    fs::path Path(const std::string& name) const { return dir_.Path() / name; }

    std::vector<std::string> With(std::vector<std::string> args) const
    {
        args.insert(args.begin(), { "stamp", "--options", "empty.ini", "--no-progress" });
        return args;
    }
    TRun Stamp(std::vector<std::string> args) const { return RunCli(With(std::move(args)), dir_.Path()); }

    void WritePng(const std::string& name, int w, int h, TColor colour = kGround) const
    {
        fs::create_directories(Path(name).parent_path());
        WriteFile(Path(name), EncodeImage(SolidBitmap(w, h, colour), TOutputFormat::Png));
    }

    TBitmap Read(const std::string& name) const
    {
        TPicture picture;
        picture.LoadFromFile(Path(name).string());
        TBitmap bitmap = picture.Bitmap();
        bitmap.SetPixelFormat(pf24bit);
        return bitmap;
    }

    TempDir dir_;
};

// The rectangles of the picture that the mark covers, from hand-computed places.
struct TRect4 {
    int x, y, w, h;
    bool Has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Covered pixels are the mark's colour (within `tolerance` per channel for a
// resampled mark), all others the ground's exactly.
void ExpectCovered(
    const TBitmap& b, const std::vector<TRect4>& marks, TColor ink, TColor ground, int tolerance = 0)
{
    auto near = [&](TColor c) {
        return std::abs(GetRValue(c) - GetRValue(ink)) <= tolerance
            && std::abs(GetGValue(c) - GetGValue(ink)) <= tolerance
            && std::abs(GetBValue(c) - GetBValue(ink)) <= tolerance;
    };
    int wrong = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            bool covered = false;
            for (const TRect4& r : marks)
                covered = covered || r.Has(x, y);
            const TColor c = b.GetPixel(x, y);
            if ((covered ? !near(c) : c != ground) && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y
                              << (covered ? " should be the mark's" : " untouched");
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace

TEST_F(StampBatch, FoldersAreMirroredAndASecondRunSkipsWhatIsDone)
{
    WritePng("photos/a.png", 120, 80);
    WritePng("photos/2025/b.png", 90, 60);
    WritePng("photos/2025/deep/c.png", 100, 70);
    WriteFile(Path("photos/notes.txt"), { 'h', 'i' });
    WritePng("photos/.hidden.png", 100, 70);
    const std::vector<std::string> args { "-w", "mark.bmp", "--position", "top-left", "--margin", "0",
        "--merge", "10", "--transparency", "none" };

    // Without -r only the folder itself.
    auto flat = args;
    flat.insert(flat.end(), { "--name", "{stem}-wm.{ext}", "-o", "flat", "photos" });
    TRun run = Stamp(flat);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FileNames(Path("flat")), (std::vector<std::string> { "a-wm.png" }));

    // The output folder inside the input folder is not read again.
    auto deep = args;
    deep.insert(deep.end(), { "--name", "{stem}-wm.{ext}", "-r", "-o", "photos/out", "photos" });
    run = Stamp(deep);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FileNames(Path("photos/out")), (std::vector<std::string> { "2025", "a-wm.png" }));
    EXPECT_EQ(FileNames(Path("photos/out/2025")), (std::vector<std::string> { "b-wm.png", "deep" }));
    EXPECT_EQ(FileNames(Path("photos/out/2025/deep")), (std::vector<std::string> { "c-wm.png" }));
    ExpectCovered(Read("photos/out/2025/deep/c-wm.png"), { { 0, 0, 40, 10 } }, kInk, kGround);

    // Run again: without a word each existing output is an error; with
    // --skip-existing they are passed over and the run succeeds.
    const auto before = fs::last_write_time(Path("photos/out/a-wm.png"));
    run = Stamp(deep);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("exists; use --force to replace it"), std::string::npos) << run.Err;
    deep.push_back("--skip-existing");
    run = Stamp(deep);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(
        run.Err.find("vellumstamp: photos/a.png: skipped: \"photos/out/a-wm.png\" exists"), std::string::npos)
        << run.Err;
    EXPECT_EQ(fs::last_write_time(Path("photos/out/a-wm.png")), before);
    fs::remove(Path("photos/out/2025/b-wm.png"));
    run = Stamp(deep);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(fs::exists(Path("photos/out/2025/b-wm.png")));

    // {n} numbers the inputs in order.
    auto numbered = args;
    numbered.insert(
        numbered.end(), { "-r", "--name", "{n}.{ext}", "-o", "numbered", "photos/2025", "photos/a.png" });
    run = Stamp(numbered);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FileNames(Path("numbered")), (std::vector<std::string> { "1.png", "3.png", "deep" }));
    EXPECT_EQ(FileNames(Path("numbered/deep")), (std::vector<std::string> { "2.png" }));
    EXPECT_EQ(Read("numbered/3.png").Width(), 120); // a.png, the last of three
}

TEST_F(StampBatch, DryRunPrintsThePlanAndWritesNothing)
{
    WritePng("in/small.png", 300, 225);
    WriteFile(Path("in/big.bmp"), EncodeBmp(SolidBitmap(2400, 1600, kGround)));
    WriteFile(Path("wide.bmp"), EncodeBmp(SolidBitmap(254, 58, kInk)));
    const TRun run = Stamp({ "--dry-run", "-w", "wide.bmp", "--position", "bottom-right", "--margin", "10",
        "-o", "out", "in", "--name", "{stem}.jpg" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out,
        "in/big.bmp -> out/big.jpg: 2400 x 1600, mark 254 x 58 at 2136, 1532\n"
        "in/small.png -> out/small.jpg: 300 x 225, mark 254 x 58 at 36, 157\n");
    EXPECT_FALSE(fs::exists(Path("out")));
    // A picture the mark must shrink for, and the scaled mark.
    const TRun shrunk = Stamp({ "-n", "-w", "wide.bmp", "--position", "bottom-right", "--margin", "2%",
        "--scale", "10", "-o", "out", "in/small.png", "in/big.bmp" });
    EXPECT_EQ(shrunk.Out,
        "in/small.png -> out/small.png: 300 x 225, mark 30 x 7 at 265, 213\n"
        "in/big.bmp -> out/big.bmp: 2400 x 1600, mark 240 x 55 at 2128, 1513\n");
    // 60 + 254 > 300: shrunk into 180 x 105, the room inside the margins.
    const TRun fit = Stamp(
        { "-n", "-w", "wide.bmp", "--position", "top-left", "--margin", "60", "-o", "out", "in/small.png" });
    EXPECT_EQ(fit.Out, "in/small.png -> out/small.png: 300 x 225, mark 180 x 41 at 60, 60, shrunk to fit\n");
}

TEST_F(StampBatch, MarksShrinkToFitOrAreRefusedWithNoFit)
{
    WritePng("small.png", 100, 60);
    WritePng("fine.png", 200, 100);
    // 40 x 10 at bottom-right with margin 5 does not fit 30 x 30: room 20 x 20, so 20 x 5.
    WritePng("tiny.png", 30, 30);
    const std::vector<std::string> args { "-w", "mark.bmp", "--position", "bottom-right", "--margin", "5",
        "--merge", "10", "--transparency", "none", "--filter", "mitchell", "-o", "out" };
    auto all = args;
    all.insert(all.end(), { "fine.png", "tiny.png" });
    TRun run = Stamp(all);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err,
        "vellumstamp: tiny.png: the watermark is shrunk to fit the picture (30 x 30): 20 x 5 at 5, 20\n"
        "vellumstamp: 2 stamped, 0 skipped, 0 failed\n");
    ExpectCovered(Read("out/fine.png"), { { 155, 85, 40, 10 } }, kInk, kGround);
    // A solid mark resampled stays (nearly) solid.
    ExpectCovered(Read("out/tiny.png"), { { 5, 20, 20, 5 } }, kInk, kGround, 3);

    fs::remove_all(Path("out"));
    all.insert(all.begin(), "--no-fit");
    run = Stamp(all);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(
        run.Err.find("vellumstamp: tiny.png: the watermark (40 x 10 at -15, 15) does not fit in the picture "
                     "(30 x 30)"),
        std::string::npos)
        << run.Err;
    EXPECT_EQ(FileNames(Path("out")), (std::vector<std::string> { "fine.png" }));
}

TEST_F(StampBatch, ScaledAndTiledMarksCoverWhatTheyShould)
{
    WritePng("p.png", 400, 100);
    // 50 % of 400 = 200 wide, 10 * 200 / 40 = 50 high; bottom-right, 10 % of 100 = 10 in.
    TRun run = Stamp({ "-w", "mark.bmp", "--scale", "50", "--filter", "box", "--position", "bottom-right",
        "--margin", "10%", "--merge", "10", "--transparency", "none", "-o", "scaled", "p.png" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ExpectCovered(Read("scaled/p.png"), { { 190, 40, 200, 50 } }, kInk, kGround, 3);

    // Tiles of 40 x 10, 20 apart: across = ceil((400 + 20) / 60) = 7, spanning
    // 7 * 60 - 20 = 400 from x = 0; down = ceil((100 + 20) / 30) = 4, spanning 100.
    run = Stamp({ "-w", "mark.bmp", "--position", "tile", "--spacing", "20", "--merge", "10",
        "--transparency", "none", "-o", "tiled", "p.png" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::vector<TRect4> tiles;
    for (int y = 0; y < 100; y += 30)
        for (int x = 0; x < 400; x += 60)
            tiles.push_back({ x, y, 40, 10 });
    ExpectCovered(Read("tiled/p.png"), tiles, kInk, kGround);
}

TEST_F(StampBatch, ContentDecidesTheTypeAndPipesCarryOnePicture)
{
    // A PNG named .jpg is read as PNG and written as PNG under its proper name.
    WriteFile(Path("really-png.jpg"), EncodeImage(SolidBitmap(100, 50, kGround), TOutputFormat::Png));
    const std::vector<std::string> mark { "-w", "mark.bmp", "--position", "top-left", "--margin", "0",
        "--merge", "10", "--transparency", "none" };
    auto args = mark;
    args.insert(args.end(), { "-o", "out", "really-png.jpg" });
    TRun run = Stamp(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FileNames(Path("out")), (std::vector<std::string> { "really-png.png" }));
    ExpectCovered(Read("out/really-png.png"), { { 0, 0, 40, 10 } }, kInk, kGround);

    // Standard input to standard output: the input's own type, or --format.
    const std::vector<uint8_t> png = EncodeImage(SolidBitmap(60, 30, kGround), TOutputFormat::Png);
    args = With(mark);
    args.insert(args.end(), { "-o", "-", "-" });
    run = RunCliWithInput(args, dir_.Path(), png);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    ASSERT_GT(run.Out.size(), 8u);
    EXPECT_EQ(run.Out.substr(1, 3), "PNG");
    WriteFile(Path("piped.png"), std::vector<uint8_t>(run.Out.begin(), run.Out.end()));
    ExpectCovered(Read("piped.png"), { { 0, 0, 40, 10 } }, kInk, kGround);

    args = With(mark);
    args.insert(args.end(), { "--format", "bmp", "-o", "-", "-" });
    run = RunCliWithInput(args, dir_.Path(), png);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out.substr(0, 2), "BM");

    // Standard input into a folder; standard output takes one picture only.
    args = With(mark);
    args.insert(args.end(), { "-o", "fromstdin", "-" });
    run = RunCliWithInput(args, dir_.Path(), png);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FileNames(Path("fromstdin")), (std::vector<std::string> { "stdin.png" }));
    args = With(mark);
    args.insert(args.end(), { "-o", "-", "really-png.jpg", "out/really-png.png" });
    run = RunCli(args, dir_.Path());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("standard output takes one picture, and 2 were given"), std::string::npos)
        << run.Err;
    run = RunCliWithInput(With({ "-o", "-", "-" }), dir_.Path(), { 'n', 'o', 'p', 'e' });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("standard input: Standard input holds no picture"), std::string::npos) << run.Err;
}

// With one picture, -o names the output file when its name ends in a
// picture type and it is no folder; otherwise it is the output folder.
TEST_F(StampBatch, OutputNamesTheFileForOnePicture)
{
    WritePng("one.png", 100, 50);
    WritePng("two.png", 100, 50);
    WritePng("album/three.png", 100, 50);
    fs::create_directory(Path("shots.png"));
    const std::vector<std::string> mark { "-w", "mark.bmp", "--position", "top-left", "--margin", "0",
        "--merge", "10", "--transparency", "none" };
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string file; // the file written, "" for none
        std::string err;
    } cases[] = {
        { { "-o", "stamped.JPG", "one.png" }, 0, "stamped.JPG", "" },
        { { "-o", "copy.tif", "--format", "tiff", "one.png" }, 0, "copy.tif", "" },
        { { "-o", "shots.png", "one.png" }, 0, "shots.png/one.png", "" },
        { { "-o", "both.png", "one.png", "two.png" }, 0, "both.png/two.png", "" },
        { { "-o", "album.png", "album" }, 0, "album.png/three.png", "" },
        { { "-o", "anim.gif", "one.png" }, 2, "",
            "vellumstamp: anim.gif: cannot write this type of file; the name must end in .png, .jpg, .bmp, "
            ".tif, .webp, .avif or .jxl\n" },
        { { "-o", "out.png", "--format", "bmp", "one.png" }, 2, "",
            "vellumstamp: out.png: the name's type and --format differ; give one of them\n" },
        { { "-o", "out.png", "--name", "{n}.png", "one.png" }, 2, "",
            "vellumstamp: out.png: --name makes names in an output folder; -o names the file itself here\n" },
        { { "-o", "one.png", "one.png" }, 1, "",
            "vellumstamp: one.png: \"one.png\" exists; use --force to replace it\n" },
    };
    for (const auto& c : cases) {
        auto args = mark;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TRun run = Stamp(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
        if (!c.err.empty())
            EXPECT_EQ(run.Err, c.err);
        if (c.file.empty()) {
            EXPECT_FALSE(fs::exists(Path(c.args[1])) && c.args[1] != "one.png") << c.args[1];
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(Path(c.file))) << c.file;
        ExpectCovered(Read(c.file), { { 0, 0, 40, 10 } }, kInk, kGround);
    }
    // The type is the name's: file(1) tells it from the bytes.
    EXPECT_NE(
        RunTool("file", { "-b", "stamped.JPG" }, dir_.Path()).Out.find("JPEG image data"), std::string::npos);
    EXPECT_NE(
        RunTool("file", { "-b", "copy.tif" }, dir_.Path()).Out.find("TIFF image data"), std::string::npos);
}

// A folder as a camera or a photo manager leaves it: every file is stamped,
// counted as skipped by its kind, or named with why it failed.
TEST_F(StampBatch, NoFileOfAFolderIsPassedOverInSilence)
{
    WritePng("shoot/a.png", 100, 50);
    WriteFile(Path("shoot/b.jpg"), EncodeImage(SolidBitmap(100, 50, kGround), TOutputFormat::Jpeg));
    WritePng("shoot/sub/c.png", 100, 50);
    const std::vector<uint8_t> jpeg = EncodeImage(PatternBitmap(320, 240), TOutputFormat::Jpeg);
    WriteFile(Path("shoot/cut.jpg"), std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
    auto text = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    WriteFile(Path("shoot/a.xmp"), text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    WriteFile(Path("shoot/notes.txt"), text("sunny"));
    WriteFile(Path("shoot/.thumbs"), text("cache"));
    // A raw file is TIFF inside: its name, not its signature, tells what it is.
    WriteFile(Path("shoot/IMG_2.CR2"), text(std::string_view("II*\0\x10\0\0\0CR\x02\0", 12)));
    // Headers of the newer types and nothing after them: damaged, each known by its bytes.
    WriteFile(Path("shoot/d.webp"), text(std::string_view("RIFF\x24\0\0\0WEBPVP8 ", 16)));
    WriteFile(Path("shoot/e.png"),
        text(std::string_view("\0\0\0\x18"
                              "ftypheic\0\0\0\0mif1heic",
            24)));
    WriteFile(Path("shoot/f.jxl"), text(std::string_view("\xFF\x0A\xFA\x7F", 4)));
    const std::vector<std::string> mark { "-w", "mark.bmp", "--position", "top-left", "--margin", "0",
        "--merge", "10", "--transparency", "none", "-o", "out" };
    const std::string failures
        = "vellumstamp: shoot/IMG_2.CR2: a camera raw file, which cannot be read; export "
          "it as JPEG or TIFF first\n"
          "vellumstamp: shoot/cut.jpg: JPEG image is not valid: the file is truncated\n"
          "vellumstamp: shoot/d.webp: WebP image is not valid: the file is truncated\n"
          "vellumstamp: shoot/e.png: HEIF image is not valid: Invalid input: No 'meta' box\n"
          "vellumstamp: shoot/f.jxl: JPEG XL image is not valid: the file is truncated\n";
    auto args = mark;
    args.insert(args.end(), { "-j", "1", "shoot" });
    TRun run = Stamp(args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
        failures + "vellumstamp: 2 stamped, 4 skipped (1 .txt, 1 .xmp, 1 hidden, 1 sub-folder), 5 failed\n");
    EXPECT_EQ(FileNames(Path("out")), (std::vector<std::string> { "a.png", "b.jpg" }));

    // With its sub-folders, and again: what exists is skipped, and counted so.
    args = mark;
    args.insert(args.end(), { "-j", "1", "-r", "--skip-existing", "shoot" });
    run = Stamp(args);
    EXPECT_EQ(run.ExitCode, 1);
    std::istringstream lines(failures);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(run.Err.find(line + "\n"), std::string::npos) << line << "\n" << run.Err;
    EXPECT_NE(run.Err.find("vellumstamp: 1 stamped, 5 skipped (1 .txt, 1 .xmp, 1 hidden, 2 output exists), 5 "
                           "failed\n"),
        std::string::npos)
        << run.Err;
    ExpectCovered(Read("out/sub/c.png"), { { 0, 0, 40, 10 } }, kInk, kGround);

    // Only pictures, all good: the summary still ends the run, and nothing fails.
    args = mark;
    args.insert(args.end(), { "--force", "shoot/sub" });
    run = Stamp(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "vellumstamp: 1 stamped, 0 skipped, 0 failed\n");
    // A folder with no picture at all says what it holds instead.
    fs::create_directory(Path("docs"));
    WriteFile(Path("docs/readme.txt"), text("hi"));
    args = mark;
    args.push_back("docs");
    run = Stamp(args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "vellumstamp: stamp: no pictures of a type we read were found; 1 skipped (1 .txt)\n");
}

TEST_F(StampBatch, TextMarksCarryAlphaWithoutADisplay)
{
    // The text is drawn without any X server: none is named to the program.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    TRun run = RunCli({ "wmk", "make", "--text", "Hello", "--size", "40", "--color", "FF0000", "--outline",
                          "0000FF", "text.png" },
        dir_.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    TPicture text;
    text.LoadFromFile(Path("text.png").string());
    const TBitmap& drawn = text.Bitmap();
    ASSERT_EQ(drawn.PixelFormat(), pf32bit);
    EXPECT_GT(drawn.Width(), 60);
    EXPECT_GT(drawn.Height(), 25);
    int clear = 0, red = 0, blue = 0, partial = 0;
    for (int y = 0; y < drawn.Height(); ++y)
        for (int x = 0; x < drawn.Width(); ++x) {
            const uint8_t* p = drawn.ScanLine(y) + 4 * x;
            clear += p[3] == 0;
            partial += p[3] > 0 && p[3] < 255;
            red += p[3] == 255 && p[2] == 255 && p[1] == 0 && p[0] == 0;
            blue += p[3] == 255 && p[2] == 0 && p[1] == 0 && p[0] == 255;
        }
    EXPECT_GT(clear, 0);
    EXPECT_GT(red, 0);
    EXPECT_GT(blue, 0);
    EXPECT_GT(partial, 0); // antialiased edges

    // As a watermark file: the alpha travels in its bitmap.
    run = RunCli(
        { "wmk", "make", "--text", "Hello", "--size", "40", "--color", "FF0000", "text" }, dir_.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    TStampWatermark loaded;
    LoadStampWatermark(Path("text.wmk").string(), loaded);
    EXPECT_FALSE(loaded.Alpha.empty());
    EXPECT_EQ(loaded.Alpha[0], 0);

    // Stamped: fully transparent parts leave the picture exactly as it was,
    // opaque ones at merge 10 are the text's colour.
    WritePng("p.png", 300, 120);
    run = Stamp({ "--text", "Hello", "--size", "40", "--color", "FF0000", "--position", "top-left",
        "--margin", "0", "--merge", "10", "-o", "out", "p.png" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const TBitmap stamped = Read("out/p.png");
    const int w = loaded.Picture.Width(), h = loaded.Picture.Height();
    int inked = 0, changedOutside = 0;
    for (int y = 0; y < stamped.Height(); ++y)
        for (int x = 0; x < stamped.Width(); ++x) {
            const TColor c = stamped.GetPixel(x, y);
            inked += c == RGB(255, 0, 0);
            if (x >= w || y >= h || loaded.Alpha[static_cast<size_t>(y) * w + x] == 0)
                changedOutside += c != kGround;
        }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(changedOutside, 0);
}

// Jobs share the memory budget: files that each need all of it are stamped
// one after another even with two jobs, and files that need nothing of it
// still run side by side. The header of a picture says what it will need.
TEST(MemoryBudget, JobsWaitForMemoryAndPicturesDeclareWhatTheyNeed)
{
    auto mostAtOnce = [](int64_t need) {
        std::atomic<int> running { 0 }, most { 0 }, started { 0 };
        TReporter reporter(4, false);
        RunBatch(
            4, 2, reporter,
            [&](int) {
                most = std::max(most.load(), ++running);
                ++started;
                // Long enough for the other job to start beside this one if it may.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                while (std::chrono::steady_clock::now() < until && running < 2)
                    std::this_thread::yield();
                most = std::max(most.load(), running.load());
                --running;
            },
            [](int i) { return std::to_string(i); }, [need](int) { return need; });
        EXPECT_EQ(started, 4);
        return most.load();
    };
    EXPECT_EQ(mostAtOnce(MemoryBudget()), 1);
    // A picture estimated beyond the whole budget still runs, alone.
    EXPECT_EQ(mostAtOnce(2 * MemoryBudget()), 1);
    EXPECT_EQ(mostAtOnce(1), 2);
    EXPECT_EQ(DefaultJobCount(MemoryBudget()), 1);

    const std::vector<uint8_t> bmp = EncodeBmp(testing_support::SolidBitmap(300, 200, clRed));
    EXPECT_EQ(DeclaredPictureSize(bmp), (std::pair { 300, 200 }));
    // Sides past 65535 are declared as they are, never cut to their low 16 bits
    // (70000 would be 4464, 65536 nothing); a side of 0 declares no size.
    auto header = [](uint32_t w, uint32_t h) {
        const std::string bytes = testing_support::BmpHeaderOnly(w, h);
        return DeclaredPictureSize(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    };
    EXPECT_EQ(header(70000, 2), (std::pair { 70000, 2 }));
    EXPECT_EQ(header(65536, 3), (std::pair { 65536, 3 }));
    EXPECT_EQ(header(0, 5), std::nullopt);
}

// The sizes the budget reads from the headers of files ImageMagick wrote;
// a header cut short gives no size.
TEST(MemoryBudget, DeclaredSizesOfFilesOtherProgramsWrote)
{
    TempDir dir;
    const char* const names[] = { "a.png", "a.jpg", "a.gif", "a.bmp", "a.tif", "msb.tif", "comment.jpg" };
    for (const char* name : names) {
        std::vector<std::string> args { "-size", "301x203", "gradient:red-blue" };
        if (std::string(name) == "msb.tif")
            args.insert(args.end(), { "-endian", "MSB" });
        if (std::string(name) == "comment.jpg") // a segment before the frame header
            args.insert(args.end(), { "-set", "comment", std::string(3000, 'x') });
        args.push_back(name);
        ASSERT_EQ(RunTool("convert", args, dir.Path()).ExitCode, 0) << name;
        EXPECT_EQ(DeclaredPictureSize(ReadFile(dir.Path() / name)), (std::pair { 301, 203 })) << name;
    }
    std::vector<uint8_t> cut = ReadFile(dir.Path() / "comment.jpg");
    cut.resize(1000);
    EXPECT_EQ(DeclaredPictureSize(cut), std::nullopt);

    // A job holds its picture twice at most, 16 MiB beside: 3 bytes a pixel,
    // and 8 (four 16-bit samples) for a 16-bit picture.
    ASSERT_EQ(RunTool("convert", { "-size", "301x203", "gradient:red-blue", "-depth", "16", "deep.png" },
                  dir.Path())
                  .ExitCode,
        0);
    const int64_t fixed = int64_t { 16 } << 20;
    EXPECT_EQ(StampMemory(NamedInput((dir.Path() / "a.bmp").string()), {}), 2 * 3 * 301 * 203 + fixed);
    EXPECT_EQ(StampMemory(NamedInput((dir.Path() / "deep.png").string()), {}), 2 * 8 * 301 * 203 + fixed);
}
