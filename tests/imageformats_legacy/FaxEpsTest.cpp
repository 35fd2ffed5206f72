// Fax pages through libtiff, and EPS files (Ghostscript and previews).
#include "Bytes.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace legacy_testing;

namespace
{

struct Page {
    uint32_t width = 1728, height = 8;
    uint16_t compression = COMPRESSION_CCITTFAX3;
    uint32_t t4options = 0;
    float xres = 204, yres = 196;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
};

// Row y has black pixels (bit 1 in min-is-white) from x = 8y to 8y + 7.
std::vector<uint8_t> rowBits(const Page& p, uint32_t y)
{
    std::vector<uint8_t> row((p.width + 7) / 8, 0);
    row[y % row.size()] = 0xFF;
    return row;
}

std::vector<uint8_t> writeTiff(const Page& p)
{
    testing_support::TempDir dir;
    const std::string path = dir.File("page.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    if (p.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, p.t4options);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        std::vector<uint8_t> row = rowBits(p, y);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return ReadWholeFile(path, 1 << 24);
}

bool blackAt(const TBitmap& b, int x, int y)
{
    return b.GetPixel(x, y) == clBlack;
}

} // namespace

TEST(Fax, ClassFPagesInEveryCodingAndResolution)
{
    struct Case {
        const char* name;
        Page page;
        int rowsPerRow; // 2 where normal resolution is stretched to square pixels
    };
    Page fine, normal, twoD, g4, minIsBlack;
    normal.yres = 98;
    twoD.t4options = GROUP3OPT_2DENCODING;
    g4.compression = COMPRESSION_CCITTFAX4;
    minIsBlack.photometric = PHOTOMETRIC_MINISBLACK;
    minIsBlack.compression = COMPRESSION_NONE;
    const Case cases[] = { { "G3 1-D fine", fine, 1 }, { "G3 1-D normal", normal, 2 }, { "G3 2-D", twoD, 1 },
        { "G4", g4, 1 }, { "uncompressed min-is-black", minIsBlack, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap bmp = DecodeFax(writeTiff(c.page));
        EXPECT_EQ(bmp.PixelFormat(), pf1bit);
        ASSERT_EQ(bmp.Width(), 1728);
        ASSERT_EQ(bmp.Height(), 8 * c.rowsPerRow);
        for (int y = 0; y < bmp.Height(); ++y) {
            const int row = y / c.rowsPerRow;
            // Min-is-black pages store the set bits as white.
            const bool inkIsSet = c.page.photometric == PHOTOMETRIC_MINISWHITE;
            EXPECT_EQ(blackAt(bmp, 8 * row, y), inkIsSet) << y;
            EXPECT_EQ(blackAt(bmp, 8 * row + 8, y), !inkIsSet) << y;
        }
    }
}

TEST(Fax, RawGroup3StreamWithoutHeader)
{
    // The strip of a 1-D page written with end-of-line codes is a raw fax stream.
    Page p;
    p.height = 20;
    const std::vector<uint8_t> tiff = writeTiff(p);
    TIFF* tif = nullptr;
    std::vector<uint8_t> strip;
    {
        testing_support::TempDir dir;
        const std::string path = dir.File("p.tif");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
        tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        strip.resize(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
        TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFClose(tif);
    }
    // libtiff starts every Group 3 row with an end-of-line code.
    const TBitmap bmp = DecodeFax(strip);
    EXPECT_EQ(bmp.Width(), 1728);
    ASSERT_EQ(bmp.Height(), 20);
    for (int y = 0; y < 20; ++y) {
        EXPECT_TRUE(blackAt(bmp, 8 * y, y)) << y;
        EXPECT_FALSE(blackAt(bmp, 8 * y + 8, y)) << y;
    }

    try {
        DecodeFax(std::vector<uint8_t>(300, 0xA5));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "Fax image is not valid: no fax page found");
    }
}

TEST(Fax, DamagedTiffFails)
{
    std::vector<uint8_t> file = writeTiff(Page {});
    file.resize(file.size() / 3);
    EXPECT_THROW(DecodeFax(file), EInvalidGraphic);
    std::vector<uint8_t> header = { 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x0F };
    EXPECT_THROW(DecodeFax(header), EInvalidGraphic);
}

// --- Encapsulated PostScript ---

namespace
{

// A 10 x 8 point picture: red left half, blue right half.
const char* const kEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 110 108\n"
                         "1 0 0 setrgbcolor 100 100 5 8 rectfill\n0 0 1 setrgbcolor 105 100 5 8 rectfill\n"
                         "(written to standard output) print flush\nshowpage\n";

std::vector<uint8_t> text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool haveGhostscript()
{
    return std::system("gs --version > /dev/null 2>&1") == 0;
}

// A DOS EPS file around the PostScript with a TIFF preview (an 3 x 2 green image).
std::vector<uint8_t> dosEps(const std::string& postscript)
{
    testing_support::TempDir dir;
    const std::string path = dir.File("preview.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint8_t row[9] = { 0, 255, 0, 0, 255, 0, 0, 255, 0 };
    TIFFWriteScanline(tif, const_cast<uint8_t*>(row), 0, 0);
    TIFFWriteScanline(tif, const_cast<uint8_t*>(row), 1, 0);
    TIFFClose(tif);
    const std::vector<uint8_t> preview = ReadWholeFile(path, 1 << 20);
    Bytes b;
    b.raw({ 0xC5, 0xD0, 0xD3, 0xC6 }).le32(30).le32(static_cast<uint32_t>(postscript.size())).le32(0).le32(0);
    b.le32(static_cast<uint32_t>(30 + postscript.size()))
        .le32(static_cast<uint32_t>(preview.size()))
        .le16(0xFFFF);
    b.str(postscript).raw(preview);
    return b.data;
}

struct GhostscriptProgram {
    explicit GhostscriptProgram(const std::string& program, int timeoutMs = 20000)
    {
        GhostscriptSettings().program = program;
        GhostscriptSettings().timeoutMs = timeoutMs;
    }
    ~GhostscriptProgram() { GhostscriptSettings() = EpsSettings {}; }
};

} // namespace

TEST(Eps, GhostscriptRendersTheBoundingBoxAt72Dpi)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    const TBitmap bmp = DecodeEps(text(kEps));
    ASSERT_EQ(bmp.Width(), 10);
    ASSERT_EQ(bmp.Height(), 8);
    EXPECT_EQ(At(bmp, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(At(bmp, 8, 6), RGB(0, 0, 255));
    // The DOS EPS form renders its PostScript rather than the smaller preview.
    EXPECT_EQ(DecodeEps(dosEps(kEps)).Width(), 10);
}

TEST(Eps, PreviewStandsInWithoutGhostscript)
{
    GhostscriptProgram missing("/nonexistent/gs");
    const TBitmap bmp = DecodeEps(dosEps(kEps));
    ASSERT_EQ(bmp.Width(), 3);
    EXPECT_EQ(At(bmp, 2, 1), RGB(0, 255, 0));
    try {
        DecodeEps(text(kEps));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "Encapsulated PostScript without a preview needs Ghostscript (gs) to be read");
    }
}

TEST(Eps, RunawayPostScriptIsStoppedByTheTimeLimit)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    GhostscriptProgram slow("gs", 1500);
    try {
        DecodeEps(text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n"));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "Ghostscript took too long to render the PostScript");
    }
}

TEST(Eps, DamagedFilesFail)
{
    GhostscriptProgram missing("/nonexistent/gs");
    std::vector<uint8_t> file = dosEps(kEps);
    file[20] = 0xFF; // TIFF preview offset far past the end
    file[21] = 0xFF;
    EXPECT_THROW(DecodeEps(file), EInvalidGraphic);
    file = dosEps(kEps);
    file.resize(file.size() - 10); // the preview cut short
    EXPECT_THROW(DecodeEps(file), EInvalidGraphic);
    try {
        DecodeEps(text("GIF89a not PostScript"));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "Encapsulated PostScript file is not valid: no PostScript signature");
    }
}

namespace
{

// What decoding the PostScript gives: "ok", or the error's text.
std::string epsOutcome(const std::string& postscript)
{
    try {
        DecodeEps(text(postscript));
        return "ok";
    } catch (const Exception& e) {
        return e.Message;
    }
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A process's state letter and parent, and its start time (fields 3, 4 and
// 22 of its stat line); an empty state when there is no such process.
struct ProcessStat {
    char state = 0;
    pid_t parent = 0;
    std::string start;
};

ProcessStat processStat(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    std::getline(in, line);
    ProcessStat st;
    const size_t name = line.rfind(')');
    if (name == std::string::npos)
        return st;
    std::vector<std::string> fields { "", "", "" }; // the numbering starts at 1, past the name
    std::istringstream words(line.substr(name + 1));
    for (std::string word; words >> word;)
        fields.push_back(word);
    if (fields.size() > 22)
        st = { fields[3][0], static_cast<pid_t>(std::stol(fields[4])), fields[22] };
    return st;
}

pid_t firstChildOf(pid_t parent)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (std::all_of(name.begin(), name.end(), ::isdigit) && processStat(name).parent == parent)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// Waits until `done` holds, up to ten seconds; whether it does.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::poll(nullptr, 0, 10);
    }
    return true;
}

} // namespace

// Ghostscript dies with the process that started it, even one killed
// outright (no destructor runs), instead of spinning on alone. The folder it
// is left is cleared by the next rendering; a live run's folder stays.
TEST(Eps, GhostscriptDiesWithItsParentAndItsFolderIsClearedLater)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    testing_support::TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.Path().string());
    const pid_t parent = ::fork();
    if (parent == 0) {
        GhostscriptSettings().timeoutMs = 600000;
        try {
            DecodeEps(text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n"));
        } catch (...) {
        }
        ::_exit(0);
    }
    pid_t gs = 0;
    ASSERT_TRUE(waitFor([&] { return (gs = firstChildOf(parent)) != 0; }));
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    const bool ended = waitFor([&] {
        const char state = processStat(std::to_string(gs)).state;
        return state == 0 || state == 'Z';
    });
    ::kill(gs, SIGKILL); // whatever happened, the test leaves nothing running
    EXPECT_TRUE(ended) << "Ghostscript runs on without its parent";
    const std::vector<std::string> left = testing_support::FileNames(tmp.Path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("vellumstamp-gs-" + std::to_string(parent) + "-", 0), 0u) << left[0];

    const std::string live
        = "vellumstamp-gs-" + std::to_string(::getpid()) + "-" + processStat("self").start + "-live00";
    std::filesystem::create_directory(tmp.Path() / live);
    EXPECT_EQ(DecodeEps(text(kEps)).Width(), 10);
    EXPECT_EQ(testing_support::FileNames(tmp.Path()), std::vector<std::string> { live });
}

// -dSAFER leaves the temporary folder open to PostScript. Ghostscript gets a
// private, empty one, removed afterwards: the real one (here TMPDIR) can be
// neither read, nor written, nor emptied.
TEST(Eps, GhostscriptCannotReachTheTemporaryFolder)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    testing_support::TempDir tmp;
    testing_support::WriteText(tmp.File("secret.txt"), "secret");
    ScopedEnv env("TMPDIR", tmp.Path().string());
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    const std::string folder = tmp.Path().string() + "/";
    const std::string attacks[] = {
        "(" + folder + "secret.txt) (r) file 100 string readstring pop pop\n",
        "(" + folder + "written.txt) (w) file dup (x) writestring closefile\n",
        "(" + folder + "secret.txt) deletefile\n",
        "<< /OutputFile (" + folder + "out.ppm) >> setpagedevice\n",
    };
    // Each is refused (invalidfileaccess, or ioerror for the deletion) and the render fails.
    for (const std::string& attack : attacks) {
        const std::string outcome = epsOutcome(head + attack);
        EXPECT_EQ(outcome.rfind("Ghostscript could not render the PostScript: Error: /", 0), 0u)
            << attack << " -> " << outcome;
    }
    EXPECT_EQ(testing_support::FileNames(tmp.Path()), std::vector<std::string> { "secret.txt" });
    EXPECT_EQ(testing_support::ReadText(tmp.File("secret.txt")), "secret");
    // Its own private folder is there for it to use, and gone afterwards.
    EXPECT_EQ(epsOutcome(head + "null (w) .tempfile closefile pop\n"), "ok");
    EXPECT_EQ(testing_support::FileNames(tmp.Path()), std::vector<std::string> { "secret.txt" });
}

// A file cut short, PostScript that fails, and PostScript that takes more
// memory than the limit are errors, never a blank or partial picture.
TEST(Eps, WhatGhostscriptCannotRenderIsAnError)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    GhostscriptSettings().memoryBytes = uint64_t { 400 } << 20;
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    const struct {
        std::string postscript;
        std::string message;
    } cases[] = {
        { head + "1 0 0 setrgbcolor 0 0 10 10 rectfi",
            "Ghostscript could not render the PostScript: Error: /undefined in rectfi" },
        { head + "%%BeginProlog\n/box { 0 0 10 10 rectfill } def\n",
            "Encapsulated PostScript file is not valid: the file is truncated" },
        { head + "1 0 0 setrgbcolor 0 0 10 10 rectfill (unclosed",
            "Ghostscript could not render the PostScript: Error: /syntaxerror" },
        { head + "/a [ 0 1 600 { pop 1000000 string } for ] def\n",
            "Ghostscript could not render the PostScript: Error: /VMerror" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(epsOutcome(c.postscript).substr(0, c.message.size()), c.message)
            << epsOutcome(c.postscript);
    GhostscriptSettings() = EpsSettings {};
    // A damaged PostScript part is an error also where a preview could stand in.
    try {
        DecodeEps(dosEps(head + "0 0 10 10 rectfi"));
        FAIL() << "the preview hid a damaged file";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message.rfind("Ghostscript could not render the PostScript", 0), 0u) << e.Message;
    }
}
