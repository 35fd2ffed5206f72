// Watermark files between the desktop program's panel and the stamper's
// own windowless component: the same bytes both ways, and the wmk
// subcommands on files the panel saved.
#include "CliTestSupport.h"

#include "cli/Watermark.h"
#include "cli/WatermarkPanel.h"
#include "components/PicPanel.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/Registry.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::PatternBitmap;
using testing_support::TempDir;

namespace
{

// The main window's panel as designed.
void DesignPanel(TPicPanel& panel)
{
    panel.SetName("PicPanel1");
    panel.SetBounds(80, 56, 265, 65);
    panel.SetAutoSize(false);
    panel.SetTabOrder(0);
    panel.SetPicture_Style(ppProportional);
    panel.SetFrame(false);
    panel.SetFrame_Color(clRed);
    TPicture designed;
    designed.Bitmap() = BuiltinWatermark();
    panel.SetPicture(&designed);
}

// Brings the windowless component to the state DesignPanel gives the panel. Design() has to supply
// every entry but the picture, since the streams are compared byte for byte.
void DesignComponent(TWatermarkPanel& component)
{
    component.Design();
    const TBitmap builtin = BuiltinWatermark();
    component.Picture.SetGraphic(&builtin);
}

// Writes the component without compression, so two components can be compared by their whole
// published state instead of field by field.
std::vector<uint8_t> StreamOf(const TComponent& component)
{
    TMemoryStream stream;
    WriteComponent(stream, component);
    return stream.Bytes();
}

// Undoes the compression of a saved file, so that a comparison depends on the component stream
// inside and not on how it was packed.
std::vector<uint8_t> Decompressed(const fs::path& file)
{
    TFileStream source(file.string(), fmOpenRead);
    TMemoryStream plain;
    DecompressStream(plain, source);
    return plain.Bytes();
}

} // namespace

TEST(WatermarkComponent, WritesTheSameStreamAsTheDesktopPanel)
{
    RegisterImageFormats();
    struct Change {
        const char* name;
        std::function<void(TPicPanel&)> panel;
        std::function<void(TWatermarkPanel&)> component;
    };
    // Each row makes one change twice, through the panel's setters and through the component's
    // plain fields. The two halves must be kept in step, or the streams differ for a reason that
    // has nothing to do with the writer.
    const std::vector<Change> changes = {
        { "as designed", [](TPicPanel&) {}, [](TWatermarkPanel&) {} },
        { "moved far, other cursor",
            [](TPicPanel& p) {
                // 100000 needs more than 16 bits, 300 more than 8, and -5 is negative, so the row
                // takes the integer writer through several sizes.
                p.SetBounds(100000, -5, 300, 64);
                p.SetCursor(crSizeAll);
            },
            [](TWatermarkPanel& c) {
                c.Left = 100000;
                c.Top = -5;
                c.Width = 300;
                c.Height = 64;
                c.Cursor = crSizeAll;
            } },
        { "tiled, framed in an unnamed colour, offsets",
            [](TPicPanel& p) {
                p.SetPicture_Style(ppTile);
                p.SetFrame(true);
                p.SetFrame_Color(0x123456);
                p.SetOffsetX(-7);
                p.SetOffsetY(129);
            },
            [](TWatermarkPanel& c) {
                c.Picture_Style = ppTile;
                c.Frame = true;
                c.Frame_Color = 0x123456;
                c.OffsetX = -7;
                // 129 is just past 127, the largest signed byte, while -7 fits in one.
                c.OffsetY = 129;
            } },
        { "no picture", [](TPicPanel& p) { p.SetPicture(nullptr); },
            [](TWatermarkPanel& c) { c.Picture.Assign(nullptr); } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Both objects are made anew for each row, so no change carries over into the next one.
        TPicPanel panel(nullptr);
        DesignPanel(panel);
        change.panel(panel);
        TWatermarkPanel component;
        DesignComponent(component);
        change.component(component);
        const std::vector<uint8_t> expected = StreamOf(panel);
        EXPECT_EQ(StreamOf(component), expected);
        // The size is pinned for the unchanged design alone. Of the 44550 bytes the picture entry
        // takes 44378, which leaves 172 for the names and all other entries.
        if (std::string(change.name) == "as designed") {
            EXPECT_EQ(expected.size(), 44550u);
        }

        // And each reads the other's stream into the same state.
        TWatermarkPanel read;
        TMemoryStream stream;
        // The bytes are put straight into the buffer. Writing them through the stream would leave
        // its position at the end, with nothing left to read.
        stream.Bytes() = expected;
        ReadComponent(stream, read);
        EXPECT_EQ(StreamOf(read), expected);
    }
}

// Each test gets its own temporary directory, which is also the working directory of the commands.
// That is why the messages name bare files such as cut.wmk.
class WmkCommands : public ::testing::Test
{
protected:
    void SetUp() override { RegisterImageFormats(); }
    fs::path Path(const std::string& name) const { return dir_.Path() / name; }
    TempDir dir_;
};

TEST_F(WmkCommands, ShowListsTheDesktopPanelsEntriesInOrder)
{
    TPicPanel panel(nullptr);
    DesignPanel(panel);
    Tpersistit(Path("designed.wmk").string(), panel).SavePanel();

    // Cursor and Picture_Transparent are published too but do not appear, because they hold their
    // declared defaults and are not stored. A 24-bit row of 254 pixels is 762 bytes, padded to
    // 764, so 58 rows make 44312 of the picture's 44378 bytes.
    const std::string listing = "object PicPanel1: TPicPanel\n"
                                "  Left = 80\n"
                                "  Top = 56\n"
                                "  Width = 265\n"
                                "  Height = 65\n"
                                "  AutoSize = False\n"
                                "  TabOrder = 0\n"
                                "  OffsetX = 0\n"
                                "  OffsetY = 0\n"
                                "  Picture.Data = TBitmap, 254 x 58, 24-bit bitmap (44378 bytes)\n"
                                "  Picture_Style = ppProportional\n"
                                "  Frame = False\n"
                                "  Frame_Color = clRed\n"
                                "end\n";
    TRun run = RunCli({ "wmk", "show", "designed.wmk" }, dir_.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, listing);

    // The plain form lists the same; a stream cut inside the picture lists
    // the entries before it and then says what went wrong.
    std::vector<uint8_t> plain = Decompressed(Path("designed.wmk"));
    // The file keeps the .wmk extension although it is not compressed, so the command has to tell
    // the two forms apart by content.
    WriteFile(Path("plain.wmk"), plain);
    run = RunCli({ "wmk", "show", "plain.wmk" }, dir_.Path());
    EXPECT_EQ(run.Out, listing);
    // All entries besides the picture take 172 bytes together, so a cut at 1000 falls inside the
    // picture data.
    plain.resize(1000);
    WriteFile(Path("cut.wmk"), plain);
    run = RunCli({ "wmk", "show", "cut.wmk" }, dir_.Path());
    EXPECT_EQ(run.ExitCode, 1);
    // The expected output stops just before the picture's line, and the closing "end" is missing
    // as well.
    EXPECT_EQ(run.Out, listing.substr(0, listing.find("  Picture.Data")));
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // wording of the cause open.
    EXPECT_EQ(run.Err.rfind("vellumstamp: cut.wmk: Error reading PicPanel1.Picture.Data: ", 0), 0u)
        << run.Err;

    // Cut inside the header: listing it says what loading it says.
    plain.resize(9);
    WriteFile(Path("head.wmk"), plain);
    run = RunCli({ "wmk", "show", "head.wmk" }, dir_.Path());
    EXPECT_EQ(run.ExitCode, 1);
    // No entry is reached this time, so nothing is listed before the error.
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "vellumstamp: head.wmk: Stream read error\n");
    run = RunCli({ "wmk", "picture", "head.wmk", "head.png" }, dir_.Path());
    EXPECT_EQ(run.Err, "vellumstamp: head.wmk: Stream read error\n");
    TPicPanel loaded(nullptr);
    try {
        Tpersistit(Path("head.wmk").string(), loaded).LoadPanel();
        ADD_FAILURE() << "a header cut short loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Stream read error");
    }
}

TEST_F(WmkCommands, MakeWritesWhatTheDesktopPanelLoads)
{
    WriteFile(Path("builtin.bmp"), EncodeBmp(BuiltinWatermark()));
    // Only the picture and the bounds are given. The name, style, tab order and frame colour have
    // to come from the command's own defaults and equal those in DesignPanel, or the stream
    // comparison below fails.
    TRun run = RunCli({ "wmk", "make", "--picture", "builtin.bmp", "--left", "80", "--top", "56", "--width",
                          "265", "--height", "65", "made" },
        dir_.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // A name without extension gets ".wmk", as in the desktop program's save dialog.
    ASSERT_TRUE(fs::exists(Path("made.wmk")));
    const std::vector<uint8_t> file = ReadFile(Path("made.wmk"));
    // "BZh" opens a bzip2 file and the digit is its block size in units of 100 kB, here 500 kB.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "BZh5");
    TPicPanel designed(nullptr);
    DesignPanel(designed);
    EXPECT_EQ(Decompressed(Path("made.wmk")), StreamOf(designed));

    // Other values, loaded by the panel itself.
    WriteFile(Path("pattern.bmp"), EncodeBmp(PatternBitmap(90, 40)));
    run = RunCli({ "wmk", "make", "--picture", "pattern.bmp", "--left", "-12", "--width", "60", "--style",
                     "tile", "--frame-color", "0080FF", "pattern.wmk" },
        dir_.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    TPicPanel panel(nullptr);
    Tpersistit(Path("pattern.wmk").string(), panel).LoadPanel();
    EXPECT_EQ(panel.Left(), -12);
    EXPECT_EQ(panel.Top(), 0);
    EXPECT_EQ(panel.Width(), 60);
    // No height was given, so it is the picture's own 40; the width of 60 was given and overrides
    // the picture's 90.
    EXPECT_EQ(panel.Height(), 40);
    EXPECT_EQ(panel.Picture_Style(), ppTile);
    // The six digits are read as red, green, blue.
    EXPECT_EQ(panel.Frame_Color(), RGB(0x00, 0x80, 0xFF));
    EXPECT_TRUE(panel.Frame()); // 90 pixels in a panel 60 wide
    EXPECT_TRUE(testing_support::SamePixels(panel.Picture().Bitmap(), PatternBitmap(90, 40)));

    // It replaces nothing unless asked.
    run = RunCli({ "wmk", "make", "--picture", "pattern.bmp", "made.wmk" }, dir_.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("exists; use --force"), std::string::npos) << run.Err;
    run = RunCli({ "wmk", "make", "--picture", "pattern.bmp", "--force", "made.wmk" }, dir_.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
}

TEST_F(WmkCommands, PictureWritesTheWatermarksPicture)
{
    TPicPanel panel(nullptr);
    DesignPanel(panel);
    Tpersistit(Path("designed.wmk").string(), panel).SavePanel();
    TRun run = RunCli({ "wmk", "picture", "designed.wmk", "mark.bmp" }, dir_.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The picture has gone through the panel, the file and the command, and still encodes to the
    // same bytes.
    EXPECT_EQ(ReadFile(Path("mark.bmp")), EncodeBmp(BuiltinWatermark()));

    // A file without a picture has nothing to write.
    panel.SetPicture(nullptr);
    Tpersistit(Path("empty.wmk").string(), panel).SavePanel();
    run = RunCli({ "wmk", "picture", "empty.wmk", "none.png" }, dir_.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "vellumstamp: empty.wmk: The watermark file holds no picture\n");
    // The refusal must come before the output is created, so no empty file stays behind.
    EXPECT_FALSE(fs::exists(Path("none.png")));
}
