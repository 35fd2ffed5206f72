// The stamp subcommand run as a program on real files: the pictures it writes
// against a stamp worked out by hand, failures among good inputs,
// output folders it cannot use, and what it refuses to overwrite.
#include "CliTestSupport.h"

#include "cli/Watermark.h"
#include "cli/WatermarkPanel.h"
#include "persist/persistit.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/files/Encoders.h"
#include "stamp/Merge.h"
#include "support/HandStamp.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace cli_testing;
using namespace testing_support;
using testing_support::PatternBitmap;
using testing_support::SolidBitmap;
using testing_support::TempDir;

namespace
{

class StampCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterImageFormats();
        WriteFile(Path("empty.ini"), {});
    }

    fs::path Path(const std::string& name) const { return dir_.Path() / name; }

    // Runs "stamp" with these arguments; without an options file of their
    // own, with an empty one (the stored defaults), never the machine's.
    TRun Stamp(std::vector<std::string> args, TUser user = TUser::Same) const
    {
        args.insert(args.begin(), "stamp");
        if (std::find(args.begin(), args.end(), "--options") == args.end())
            args.insert(args.begin() + 1, { "--options", "empty.ini" });
        return RunCli(args, dir_.Path(), user);
    }

    // Pictures of several sizes in every type we write, plus two we only read.
    std::vector<std::string> WriteMixedInputs()
    {
        WriteFile(Path("a.png"), EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png));
        WriteFile(Path("b.jpg"), EncodeImage(PatternBitmap(280, 190), TOutputFormat::Jpeg, 85));
        WriteFile(Path("c.bmp"), EncodeBmp(PatternBitmap(301, 203, pf8bit)));
        WriteFile(Path("d.tif"), EncodeImage(PatternBitmap(320, 240), TOutputFormat::Tiff));
        WriteFile(Path("e.tga"), EncodeTga(PatternBitmap(299, 201)));
        WriteFile(Path("f.png"), EncodeImage(SolidBitmap(400, 300, RGB(10, 200, 30)), TOutputFormat::Png));
        WriteFile(Path("g.bmp"), EncodeBmp(PatternBitmap(350, 99, pf32bit)));
        return { "a.png", "b.jpg", "c.bmp", "d.tif", "e.tga", "f.png", "g.bmp" };
    }

    // A watermark with a white background (the auto key colour) and a
    // pattern inside it.
    static TBitmap Mark()
    {
        TBitmap mark = SolidBitmap(60, 30, clWhite);
        const TBitmap inner = PatternBitmap(40, 14);
        for (int y = 0; y < inner.Height(); ++y)
            std::copy_n(inner.ScanLine(y), 3 * inner.Width(), mark.ScanLine(y + 8) + 3 * 10);
        return mark;
    }

    // A watermark file as the desktop program writes it, placed at (25, 40).
    void WriteWatermarkFile(const std::string& name)
    {
        TWatermarkPanel panel;
        panel.Design();
        panel.Left = 25;
        panel.Top = 40;
        panel.Width = 70;
        panel.Height = 36;
        const TBitmap mark = ToBitmap(HandMadeWatermark());
        panel.Picture.SetGraphic(&mark);
        Tpersistit(Path(name).string(), panel).SavePanel();
    }

    TempDir dir_;
};

// The 40 x 24 hand-made watermark with four different corners, white at the top left.
TBitmap HandMark()
{
    return ToBitmap(HandMadeWatermark());
}

// What the stamp should make of the input, by the hand-worked reference; the
// input is decoded by the program's readers, which are not under test here.
QImage Expected(const fs::path& input, const HandStampSettings& settings)
{
    TPicture picture;
    picture.LoadFromFile(input.string());
    MakeBitmap24(picture);
    return HandStamp(ToQImage(picture.Bitmap()), HandMadeWatermark(), settings);
}

// A written picture, decoded by Qt's own readers where Qt has one (not for
// TIFF here), else by the program's.
QImage Written(const fs::path& file)
{
    const QImage image(QString::fromStdString(file.string()));
    if (!image.isNull())
        return image.convertToFormat(QImage::Format_RGB888);
    TPicture picture;
    picture.LoadFromFile(file.string());
    MakeBitmap24(picture);
    return ToQImage(picture.Bitmap());
}

} // namespace

TEST_F(StampCommand, MixedInputsInParallelGiveTheHandWorkedPicture)
{
    const std::vector<std::string> inputs = WriteMixedInputs();
    WriteWatermarkFile("mark.wmk");
    WriteFile(Path("mark.bmp"), EncodeBmp(HandMark()));
    {
        std::ofstream ini(Path("options.ini"));
        ini << "[Options]\nMerge=6\nColor=1\nPosition=0\nMargin=7\nCross=2\n";
    }

    struct Case {
        const char* name;
        std::vector<std::string> args;
        HandStampSettings settings;
    };
    const QRgb white = qRgb(255, 255, 255);
    // The options file alone with the watermark file's own place (25, 40)
    // and panel size (70 x 36); then the image watermark, at its own size,
    // with every option given on the command line; then the stored defaults.
    const std::vector<Case> cases = {
        { "options file, current place", { "--watermark", "mark.wmk", "--options", "options.ini" },
            { 0, 7, 70, 36, 25, 40, white, 6, true } },
        { "command line over the file",
            { "--watermark", "mark.bmp", "--options", "options.ini", "--position", "bottom-right", "--margin",
                "4", "--merge", "9", "--transparency", "FFFFFF", "--cross", "vertical" },
            { 4, 4, 40, 24, 0, 0, white, 9, true } },
        { "stored defaults, centre, nothing keyed",
            { "--watermark", "mark.bmp", "--position", "centre", "--transparency", "none" },
            { 5, 10, 40, 24, 0, 0, std::nullopt, 3, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = Path("out");
        fs::remove_all(out);
        std::vector<std::string> args { "-j", "3", "--format", "bmp", "-o", "out" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        const TRun run = Stamp(args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "vellumstamp: 7 stamped, 0 skipped, 0 failed\n");
        for (const std::string& input : inputs) {
            const fs::path written = out / (fs::path(input).stem().string() + ".bmp");
            EXPECT_TRUE(SameRgb(Written(written), Expected(Path(input), c.settings))) << input;
        }
    }
}

TEST_F(StampCommand, OutputsKeepTheInputsTypeWhereItCanBeWritten)
{
    const std::vector<std::string> inputs = WriteMixedInputs();
    WriteFile(Path("mark.bmp"), EncodeBmp(HandMark()));
    const TRun run = Stamp({ "-w", "mark.bmp", "--position", "top-left", "-o", "out", "a.png", "b.jpg",
        "c.bmp", "d.tif", "e.tga" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(
        FileNames(Path("out")), (std::vector<std::string> { "a.png", "b.jpg", "c.bmp", "d.tif", "e.png" }));
    // The lossless ones hold exactly the stamped pixels: top left at the
    // default margin 10, white keyed out, merge 3.
    const HandStampSettings settings { 1, 10, 40, 24, 0, 0, qRgb(255, 255, 255), 3, false };
    for (const auto& [input, output] :
        { std::pair { "a.png", "a.png" }, { "d.tif", "d.tif" }, { "e.tga", "e.png" } })
        EXPECT_TRUE(SameRgb(Written(Path("out") / output), Expected(Path(input), settings))) << output;
}

TEST_F(StampCommand, BadInputsAreReportedAndSkipped)
{
    WriteFile(Path("good1.png"), EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png));
    WriteFile(Path("good2.bmp"), EncodeBmp(PatternBitmap(310, 220)));
    WriteFile(Path("broken.jpg"), { 'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g' });
    std::vector<uint8_t> png = EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png);
    png.resize(png.size() / 2);
    WriteFile(Path("cut.png"), png);
    WriteFile(Path("notes.xyz"), { 'h', 'i' });
    WriteFile(Path("small.png"), EncodeImage(PatternBitmap(40, 20), TOutputFormat::Png));
    WriteFile(Path("mark.bmp"), EncodeBmp(Mark()));

    const TRun run = Stamp({ "-j", "2", "--no-fit", "-w", "mark.bmp", "--position", "bottom-right", "-o",
        "out", "good1.png", "broken.jpg", "missing.png", "cut.png", "notes.xyz", "small.png", "good2.bmp" });
    EXPECT_EQ(run.ExitCode, 1);
    // Each failure names the file and the reason.
    for (const char* expected : { "vellumstamp: broken.jpg: ",
             "vellumstamp: missing.png: Cannot open file \"missing.png\". No such file",
             "vellumstamp: cut.png: ", "vellumstamp: notes.xyz: Unknown picture file extension (.xyz)",
             "vellumstamp: small.png: the watermark (60 x 30 at -30, -20) does not fit in the picture (40 x "
             "20)",
             "vellumstamp: 2 stamped, 0 skipped, 5 failed" })
        EXPECT_NE(run.Err.find(expected), std::string::npos) << expected << "\n" << run.Err;
    // The good ones are written; nothing else, no temporary file either.
    EXPECT_EQ(FileNames(Path("out")), (std::vector<std::string> { "good1.png", "good2.bmp" }));
}

TEST_F(StampCommand, AnOutputFolderThatCannotBeUsedIsAClearError)
{
    WriteFile(Path("a.png"), EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png));
    WriteFile(Path("mark.bmp"), EncodeBmp(Mark()));
    fs::create_directory(Path("locked"));
    WriteFile(Path("plain-file"), { 'x' });
    // The program may run as another user: it must reach the inputs.
    fs::permissions(dir_.Path(), fs::perms::all);
    fs::permissions(Path("locked"),
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);

    struct Case {
        const char* folder;
        const char* reason;
    };
    for (const Case& c :
        { Case { "locked", "vellumstamp: locked: cannot write to the output folder: Permission denied" },
            Case { "plain-file", "vellumstamp: plain-file: cannot create the output folder" },
            Case { "plain-file/sub", "vellumstamp: plain-file/sub: cannot create the output folder" } }) {
        const TRun run = Stamp(
            { "-w", "mark.bmp", "--position", "top-left", "-o", c.folder, "a.png" }, TUser::Unprivileged);
        EXPECT_EQ(run.ExitCode, 1) << c.folder;
        EXPECT_EQ(run.Err.rfind(c.reason, 0), 0u) << run.Err;
    }
    EXPECT_TRUE(fs::is_empty(Path("locked")));
}

TEST_F(StampCommand, NothingIsOverwrittenUnlessAsked)
{
    WriteFile(Path("a.png"), EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png));
    WriteFile(Path("mark.bmp"), EncodeBmp(Mark()));
    fs::create_directory(Path("out"));
    WriteFile(Path("out/a.png"), { 'o', 'l', 'd' });
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args { "-w", "mark.bmp", "--position", "top-left" };
        args.insert(args.end(), more.begin(), more.end());
        return Stamp(args);
    };

    TRun run = with({ "-o", "out", "a.png" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("vellumstamp: a.png: \"out/a.png\" exists; use --force to replace it"),
        std::string::npos)
        << run.Err;
    EXPECT_EQ(ReadFile(Path("out/a.png")), (std::vector<uint8_t> { 'o', 'l', 'd' }));

    run = with({ "--force", "-o", "out", "a.png" });
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    TPicture replaced;
    replaced.LoadFromFile(Path("out/a.png").string());
    EXPECT_EQ(replaced.Width(), 300);

    // In place: the input itself is replaced, keeping its permissions, with
    // no temporary file left beside it.
    const std::vector<uint8_t> before = ReadFile(Path("a.png"));
    ::chmod(Path("a.png").c_str(), 0640);
    run = with({ "--in-place", "a.png" });
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(ReadFile(Path("a.png")), before);
    EXPECT_EQ(ReadFile(Path("a.png")), ReadFile(Path("out/a.png")));
    struct stat st {
    };
    ::stat(Path("a.png").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FileNames(dir_.Path()), (std::vector<std::string> { "a.png", "empty.ini", "mark.bmp", "out" }));

    // Two inputs that would write the same file: only the first does.
    fs::create_directory(Path("x"));
    fs::create_directory(Path("y"));
    WriteFile(Path("x/p.png"), EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png));
    WriteFile(Path("y/p.bmp"), EncodeBmp(PatternBitmap(300, 200)));
    run = with({ "--format", "png", "-o", "both", "x/p.png", "y/p.bmp" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(
        run.Err.find("vellumstamp: y/p.bmp: \"both/p.png\" is also the output of x/p.png"), std::string::npos)
        << run.Err;
    EXPECT_EQ(FileNames(Path("both")), (std::vector<std::string> { "p.png" }));
}

TEST_F(StampCommand, RefusesWhatTheDesktopProgramWouldNotStamp)
{
    WriteFile(Path("a.png"), EncodeImage(PatternBitmap(300, 200), TOutputFormat::Png));
    // A watermark larger than its panel (the desktop program frames it and stamps nothing).
    TWatermarkPanel panel;
    panel.Design();
    const TBitmap big = PatternBitmap(80, 40);
    panel.Picture.SetGraphic(&big);
    panel.Width = 50;
    panel.Frame = true;
    Tpersistit(Path("framed.wmk").string(), panel).SavePanel();
    // An options file whose radio groups were left without a choice.
    {
        std::ofstream ini(Path("none.ini"));
        ini << "[Options]\nPosition=-1\n";
    }
    WriteFile(Path("mark.bmp"), EncodeBmp(Mark()));

    TRun run = Stamp({ "-w", "framed.wmk", "-o", "out", "a.png" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err.rfind("vellumstamp: framed.wmk: the watermark is larger than its panel", 0), 0u)
        << run.Err;

    run = Stamp({ "-w", "mark.bmp", "--options", "none.ini", "-o", "out", "a.png" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(
        run.Err.rfind("vellumstamp: none.ini: no position is chosen in the options file; give --position", 0),
        0u)
        << run.Err;
    run = Stamp({ "-w", "mark.bmp", "--options", "missing.ini", "-o", "out", "a.png" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err.rfind("vellumstamp: missing.ini: Cannot open file", 0), 0u) << run.Err;
    run = Stamp({ "-w", "nothing.png", "-o", "out", "a.png" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err.rfind("vellumstamp: nothing.png: Cannot open file", 0), 0u) << run.Err;
    EXPECT_FALSE(fs::exists(Path("out/a.png")));
}
