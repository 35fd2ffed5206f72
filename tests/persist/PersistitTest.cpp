#include "PanelStandIn.h"
#include "PersistTestSupport.h"
#include "WorkedExample.h"

#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace persist_testing;
using testing_support::PatternBitmap;
using testing_support::SamePixels;
using testing_support::TempDir;

namespace fs = std::filesystem;

namespace
{

Bytes StreamOf(const TComponent& c)
{
    TMemoryStream s;
    WriteComponent(s, c);
    return s.Bytes();
}

// The message LoadPanel (or SavePanel) fails with, "" when it succeeds.
std::string LoadError(const std::string& path, TComponent& panel)
{
    try {
        Tpersistit(path, panel).LoadPanel();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

std::string SaveError(const std::string& path, TComponent& panel)
{
    try {
        Tpersistit(path, panel).SavePanel();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

// A panel whose every stored property differs from the designed one.
void Scramble(TPanelStandIn& panel)
{
    panel.SetName("PicPanel1");
    panel.Left = panel.Top = 3;
    panel.Width = panel.Height = 9;
    panel.Cursor = crHandPoint;
    panel.AutoSize = true;
    panel.OffsetX = panel.OffsetY = 5;
    panel.Picture_Style = ppTile;
    panel.Frame = true;
    panel.Frame_Color = clBlue;
    const TBitmap other = PatternBitmap(7, 7);
    panel.Picture.SetGraphic(&other);
    panel.Sets = 0;
}

std::vector<std::string> FilesIn(const fs::path& dir)
{
    return testing_support::FileNames(dir);
}

} // namespace

// The designed panel saves to one bzip2 stream of block size 5 that the bzip2
// program turns back into the documented 44550-byte component stream.
TEST(Persistit, SavedDesignedPanelIsBzip2OfItsComponentStream)
{
    TempDir dir;
    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    const TBitmap watermark = PatternBitmap(254, 58);
    panel.Design(watermark);
    const std::string path = dir.File("opening.wmk");
    Tpersistit(path, panel).SavePanel();

    ExpectDesignedPanelFile(path, watermark);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string> { "opening.wmk" });
}

// A picture of several bzip2 blocks in each bitmap format: the saved file is
// what the bzip2 program makes of the panel's component stream, and loading
// it gives the same pixels back.
TEST(Persistit, LargePicturesSaveAsTheBzip2ProgramCompressesTheirStream)
{
    TempDir dir;
    for (const TPixelFormat format : { pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit }) {
        SCOPED_TRACE(format);
        TPanelStandIn saved;
        saved.SetName("PicPanel1");
        TBitmap noise = PatternBitmap(901, 500, format); // odd rows: padded in every format
        uint32_t x = 12345;
        for (int y = 0; y < noise.Height(); ++y)
            for (int i = 0; i < noise.Width() * BitsPerPixel(format) / 8; ++i)
                noise.ScanLine(y)[i] = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
        saved.Design(noise);
        Tpersistit(dir.File("w.wmk"), saved).SavePanel();
        WriteFileBytes(dir.File("w.stream"), StreamOf(saved));
        EXPECT_EQ(ReadFileBytes(dir.File("w.wmk")), RunBzip2("-5", dir.File("w.stream")));

        TPanelStandIn back;
        const TBitmap old = PatternBitmap(7, 7);
        back.Picture.SetGraphic(&old);
        Tpersistit(dir.File("w.wmk"), back).LoadPanel();
        EXPECT_TRUE(SamePixels(back.Picture.Bitmap(), noise));
        const Bytes a = StreamOf(back), b = StreamOf(saved);
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        EXPECT_EQ(i, a.size()) << i << " " << a.size() << " " << b.size() << " " << int(a[i]) << " "
                               << int(b[i]);
        EXPECT_EQ(StreamOf(back), StreamOf(saved));
    }
}

// The compressed file and its plain content load alike and restore every
// stored property and the picture; the entries go in while loading.
TEST(Persistit, BothFormsLoadWhatWasSaved)
{
    TempDir dir;
    TPanelStandIn saved;
    saved.SetName("PicPanel1");
    saved.Design(PatternBitmap(254, 58));
    saved.Cursor = crSizeAll;
    saved.OffsetX = -7;
    saved.Frame = true;
    Tpersistit(dir.File("w.wmk"), saved).SavePanel();
    WriteFileBytes(dir.File("plain.wmk"), RunBzip2("-d", dir.File("w.wmk")));

    for (const char* name : { "w.wmk", "plain.wmk" }) {
        SCOPED_TRACE(name);
        TPanelStandIn panel;
        Scramble(panel);
        Tpersistit(dir.File(name), panel).LoadPanel();
        EXPECT_EQ(StreamOf(panel), StreamOf(saved));
        EXPECT_TRUE(SamePixels(panel.Picture.Bitmap(), saved.Picture.Bitmap()));
        EXPECT_EQ(panel.Sets, panel.SetsWhileLoading);
        EXPECT_EQ(panel.LoadedCalls, 1);
        EXPECT_FALSE(panel.Loading());
    }
}

// A missing file (or a folder) changes nothing, not even the components the
// panel owns; an existing one first destroys them.
TEST(Persistit, MissingFileChangesNothing)
{
    TempDir dir;
    TPanelStandIn panel;
    Scramble(panel);
    const Bytes before = StreamOf(panel);
    new TComponent(&panel);
    EXPECT_EQ(LoadError(dir.File("none.wmk"), panel), "");
    EXPECT_EQ(LoadError(dir.Path().string(), panel), "");
    EXPECT_EQ(StreamOf(panel), before);
    EXPECT_EQ(panel.Sets, 0);
    EXPECT_EQ(panel.ComponentCount(), 1);

    TPanelStandIn other;
    other.SetName("PicPanel1");
    Tpersistit(dir.File("w.wmk"), other).SavePanel();
    Tpersistit(dir.File("w.wmk"), panel).LoadPanel();
    EXPECT_EQ(panel.ComponentCount(), 0);
}

// Short, empty and foreign files, and compressed files with damaged data: each
// fails with its message before a single property of the panel changes.
TEST(Persistit, BadFilesLeaveThePanelUnchanged)
{
    TempDir dir;
    TPanelStandIn source;
    source.SetName("PicPanel1");
    source.Design(PatternBitmap(40, 30));
    Tpersistit(dir.File("good.wmk"), source).SavePanel();
    const Bytes good = ReadFileBytes(dir.File("good.wmk"));
    TMemoryStream foreign;
    CompressStream(*std::make_unique<TMemoryStream>(MemoryOf(Bytes { 'P', 'K', 3, 4, 0, 0 })), foreign);

    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        { "empty", {}, "Stream read error" },
        { "one byte", { 'B' }, "Stream read error" },
        { "two bytes", { 'B', 'Z' }, "Stream read error" },
        { "BZh alone", { 'B', 'Z', 'h' }, "Stream read error" },
        { "neither BZh nor TPF0", { 'h', 'e', 'l', 'l', 'o' }, "Invalid stream format" },
        { "bZh is not compressed", { 'b', 'Z', 'h', '5', 0, 0 }, "Invalid stream format" },
        { "compressed, not a component stream", foreign.Bytes(), "Invalid stream format" },
        { "damaged data",
            [&] {
                Bytes b = good;
                b[b.size() / 2] ^= 0x20;
                return b;
            }(),
            "error -4" },
        { "no block-size digit",
            [&] {
                Bytes b = good;
                b[3] = '0';
                return b;
            }(),
            "error -5" },
        { "a byte after the end",
            [&] {
                Bytes b = good;
                b.push_back(0);
                return b;
            }(),
            "error -1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("bad.wmk"), c.file);
        TPanelStandIn panel;
        Scramble(panel);
        const Bytes before = StreamOf(panel);
        EXPECT_EQ(LoadError(dir.File("bad.wmk"), panel), c.message);
        EXPECT_EQ(panel.Sets, 0);
        EXPECT_EQ(StreamOf(panel), before);
    }
}

// A compressed file cut short gives the blocks before the cut without a bzip2
// error; reading the panel then stops inside the picture block.
TEST(Persistit, CompressedFileCutShortAppliesTheEntriesBeforeTheCut)
{
    TempDir dir;
    TPanelStandIn source;
    source.SetName("PicPanel1");
    source.Design(PatternBitmap(600, 400)); // 720 KB: two bzip2 blocks
    Tpersistit(dir.File("w.wmk"), source).SavePanel();
    Bytes file = ReadFileBytes(dir.File("w.wmk"));
    file.resize(file.size() * 3 / 4);
    WriteFileBytes(dir.File("w.wmk"), file);

    TPanelStandIn panel;
    Scramble(panel);
    EXPECT_EQ(LoadError(dir.File("w.wmk"), panel), "Error reading PicPanel1.Picture.Data: Stream read error");
    EXPECT_EQ(panel.Left, 80);
    EXPECT_EQ(panel.Width, 265);
    EXPECT_EQ(panel.OffsetY, 0);
    EXPECT_EQ(panel.Picture.Width(), 7) << "the old picture stays";
    EXPECT_EQ(panel.Picture_Style, ppTile) << "nothing after the cut is applied";
}

// A file held for writing by another program, or one the user may not read.
TEST(Persistit, FileThatCannotBeOpened)
{
    TempDir dir;
    TPanelStandIn saved;
    saved.SetName("PicPanel1");
    const std::string path = dir.File("w.wmk");
    Tpersistit(path, saved).SavePanel();

    TPanelStandIn panel;
    Scramble(panel);
    const int holder = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(LoadError(path, panel), "Cannot open file \"" + path + "\". Resource temporarily unavailable");
    ::close(holder);
    EXPECT_EQ(panel.Sets, 0);

    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(path.c_str(), 0);
    EXPECT_EQ(InChild([&] {
        DropRoot();
        return LoadError(path, panel) + (panel.Sets == 0 ? "" : " (panel changed)");
    }),
        "Cannot open file \"" + path + "\". Permission denied");

    // Another reader does not stop a load.
    ::chmod(path.c_str(), 0644);
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(LoadError(path, panel), "");
    ::close(reader);
}

// The rows of "Cannot create file": the folder or the file not writable, no
// such folder, a folder in the file's place. The old file stays as it was and
// nothing else is left in the folder.
TEST(Persistit, FileThatCannotBeCreated)
{
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    panel.Design(PatternBitmap(20, 10));

    const std::string locked = dir.File("locked");
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    const std::string readOnly = dir.File("ro.wmk");
    WriteFileBytes(readOnly, Bytes { 'o', 'l', 'd' });
    ::chmod(readOnly.c_str(), 0444);
    const std::string asUser = InChild([&] {
        DropRoot();
        return SaveError(locked + "/w.wmk", panel) + "|" + SaveError(readOnly, panel);
    });
    EXPECT_EQ(asUser,
        "Cannot create file \"" + locked + "/w.wmk\". Permission denied|Cannot create file \"" + readOnly
            + "\". Permission denied");
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_EQ(ReadFileBytes(readOnly), (Bytes { 'o', 'l', 'd' }));

    EXPECT_EQ(SaveError(dir.File("none/w.wmk"), panel),
        "Cannot create file \"" + dir.File("none/w.wmk") + "\". No such file or directory");
    EXPECT_EQ(SaveError(locked, panel), "Cannot create file \"" + locked + "\". Is a directory");
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string> { "locked", "ro.wmk" }));
}

// A save whose writes fail (here: the file size limit) leaves the old file
// whole and takes its temporary file away.
TEST(Persistit, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File("w.wmk");
    TPanelStandIn small;
    small.SetName("PicPanel1");
    Tpersistit(path, small).SavePanel();
    const Bytes old = ReadFileBytes(path);

    TPanelStandIn big;
    big.SetName("PicPanel1");
    TBitmap noise = PatternBitmap(400, 300);
    uint32_t x = 12345;
    for (int y = 0; y < noise.Height(); ++y)
        for (int i = 0; i < noise.Width() * 3; ++i)
            noise.ScanLine(y)[i] = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    big.Picture.SetGraphic(&noise);

    const std::string result = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 100000, 100000 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return SaveError(path, big);
    });
    EXPECT_EQ(result, "Stream write error");
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string> { "w.wmk" });
}

// A replaced file keeps its permissions, and a symbolic link stays a link to
// the file that now holds the new content.
TEST(Persistit, ReplacingKeepsPermissionsAndLinks)
{
    TempDir dir;
    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    panel.Design(PatternBitmap(20, 10));
    const std::string real = dir.File("real.wmk");
    const std::string link = dir.File("link.wmk");
    WriteFileBytes(real, Bytes { 'o', 'l', 'd' });
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, link);

    Tpersistit(link, panel).SavePanel();
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st {
    };
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    TPanelStandIn back;
    Scramble(back);
    Tpersistit(real, back).LoadPanel();
    EXPECT_EQ(back.Left, 80);
    EXPECT_EQ(back.Picture.Width(), 20);
}

// Content beyond 256 MiB, compressed (210 bytes of bzip2 holding 257 MiB of
// zeros) or plain, fails before the memory is taken and the panel is touched.
TEST(Persistit, OversizedContentIsRefused)
{
    TempDir dir;
    {
        TFileStream file(dir.File("plain.wmk"), fmCreate);
        file.WriteBuffer("TPF0", 4);
    }
    fs::resize_file(dir.File("plain.wmk"), kMaxWatermarkStreamBytes + 1);

    for (const std::string& path :
        { std::string(VS_FIXTURES_DIR "/persist/zeros-257MiB.wmk"), dir.File("plain.wmk") }) {
        SCOPED_TRACE(path);
        TPanelStandIn panel;
        Scramble(panel);
        EXPECT_EQ(LoadError(path, panel), "Out of memory while expanding memory stream");
        EXPECT_EQ(panel.Sets, 0);
    }
}
