// JPEG to JPEG copies the coded bits of the MCUs the mark leaves alone.
// Its peer is the same stamp through libjpeg's coding of every block: a
// progressive twin of each input (jpegtran, the same coefficients) goes
// that way, and both outputs must decode (djpeg) to the same pixels with
// the same metadata. Off the mark's MCUs, every pixel is the input's.
#include "CliTestSupport.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::TempDir;

namespace
{

const char* const kPython = "/usr/bin/python3";
// 203 = 12 * 16 + 11 and 25 * 8 + 3, so the last MCU column is cut at either width. A 10-row mark
// at the bottom starts on row 143, which is 128 + 15 and 136 + 7: the last row of both a 16-row
// and an 8-row MCU.
constexpr int kWidth = 203, kHeight = 153; // partial MCUs; a bottom mark's top is an MCU's last row
constexpr int kMarkWidth = 20, kMarkHeight = 10;

struct TPixels {
    int Width = 0, Height = 0, Channels = 0;
    std::vector<uint8_t> Bytes;
    // What djpeg wrote to stderr plus a non-zero exit code, so empty means it decoded without
    // complaint.
    std::string Warnings;
};

// djpeg's decoding (PPM or PGM); nosmooth: without fancy upsampling, so a
// pixel depends on its own MCU only.
TPixels Djpeg(const fs::path& file, bool nosmooth)
{
    std::vector<std::string> args;
    if (nosmooth)
        args.push_back("-nosmooth");
    args.push_back("-outfile");
    // Decoding the same file again overwrites this output, which works because each call reads it
    // back before returning.
    args.push_back(file.string() + ".pnm");
    args.push_back(file.string());
    const TRun run = RunTool("/usr/bin/djpeg", args, file.parent_path());
    TPixels p;
    p.Warnings = run.Err + (run.ExitCode != 0 ? "exit " + std::to_string(run.ExitCode) : "");
    const std::vector<uint8_t> pnm = ReadFile(file.string() + ".pnm");
    // sscanf needs a terminated string and the pixels are binary, so only the first bytes are
    // copied, enough for the header.
    const std::string head(pnm.begin(), pnm.begin() + std::min<size_t>(pnm.size(), 32));
    int max = 0, used = 0;
    char kind = 0;
    // %n is not counted in the result, hence 4. A missing or empty output fails here and leaves
    // Bytes empty.
    if (std::sscanf(head.c_str(), "P%c %d %d %d%n", &kind, &p.Width, &p.Height, &max, &used) != 4)
        return p;
    p.Channels = kind == '6' ? 3 : 1;
    // One whitespace byte separates the maximum from the pixels: for "P6 203 153 255" used is 14
    // and the pixels start at 15.
    p.Bytes.assign(pnm.begin() + used + 1, pnm.end());
    return p;
}

struct TSegment {
    uint8_t Marker;
    // The whole segment, marker and length bytes included, so the payload starts at index 4.
    std::vector<uint8_t> Bytes;
};

// The segments before the scan data.
std::vector<TSegment> Segments(const std::vector<uint8_t>& jpeg)
{
    std::vector<TSegment> out;
    // Starts past the two-byte SOI; each round needs four readable bytes, the marker and the
    // length.
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        // Big-endian, and it counts its own two bytes but not the marker's, so the next segment is
        // at + 2 + length. The copy below is clamped to the end of a truncated file.
        const size_t length = size_t { jpeg[at + 2] } << 8 | jpeg[at + 3];
        out.push_back(
            { jpeg[at + 1], { jpeg.begin() + at, jpeg.begin() + std::min(jpeg.size(), at + 2 + length) } });
        // Entropy-coded data follows the SOS header and has no length to step over.
        if (jpeg[at + 1] == 0xDA)
            break;
        at += 2 + length;
    }
    return out;
}

// The application and comment segments: the metadata.
std::vector<std::vector<uint8_t>> Metadata(const std::vector<uint8_t>& jpeg)
{
    std::vector<std::vector<uint8_t>> out;
    for (const TSegment& s : Segments(jpeg))
        if ((s.Marker >= 0xE0 && s.Marker <= 0xEF) || s.Marker == 0xFE)
            out.push_back(s.Bytes);
    return out;
}

// The interval in MCUs, from the DRI segment FF DD 00 04 hi lo; 0 when there is none, which in
// JPEG also means no restarts.
int RestartInterval(const std::vector<uint8_t>& jpeg)
{
    for (const TSegment& s : Segments(jpeg))
        if (s.Marker == 0xDD && s.Bytes.size() >= 6)
            return s.Bytes[4] << 8 | s.Bytes[5];
    return 0;
}

// The inputs are costly to make, so they are built once for the suite in one shared directory;
// stamps write to subfolders and leave them unchanged.
class JpegBlockCopy : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        WriteFile(Path("empty.ini"), {});
        // A photo-like noisy picture, a noisy mark, and the inputs in the
        // samplings and codings that matter.
        const TRun run = RunTool(kPython, { "-c", R"(
import random
from PIL import Image
random.seed(11)
w, h = 203, 153
im = Image.new('RGB', (w, h))
im.putdata([((x * 3 + random.randint(0, 60)) % 256, (y * 5 + random.randint(0, 60)) % 256,
             random.randint(0, 255) if (x // 9 + y // 7) % 3 == 0 else 128) for y in range(h) for x in range(w)])
im.save('base.ppm')
im.save('s444.jpg', quality=90, subsampling=0)
# Tables made for this picture lack codes the mark needs.
im.save('s420opt.jpg', quality=90, subsampling=2, optimize=True)
# Tables for a bigger picture use every code up to 16 bits.
big = Image.merge('RGB', (Image.radial_gradient('L').resize((800, 600)),
                          Image.linear_gradient('L').resize((800, 600)), Image.effect_noise((800, 600), 30)))
big.save('full420opt.jpg', quality=92, optimize=True)
mark = Image.new('RGB', (20, 10))
mark.putdata([(255, random.randint(0, 255), 0) for i in range(200)])
mark.save('mark.png')
)" },
            dir_->Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        // Order matters: s422opt.jpg is made from s422.jpg, and exiftool edits the exif.jpg
        // written just before it. "5B" restarts every 5 MCUs, a plain "1" after each MCU row,
        // which is 26 MCUs at 203 pixels and 1x1 sampling.
        const std::vector<std::vector<std::string>> tools = {
            { "/usr/bin/cjpeg", "-quality", "90", "-sample", "2x1", "-outfile", "s422.jpg", "base.ppm" },
            { "/usr/bin/cjpeg", "-quality", "85", "-grayscale", "-outfile", "grey.jpg", "base.ppm" },
            { "/usr/bin/cjpeg", "-quality", "90", "-restart", "5B", "-outfile", "restart.jpg", "base.ppm" },
            { "/usr/bin/cjpeg", "-quality", "95", "-sample", "1x1", "-restart", "1", "-outfile",
                "restart444.jpg", "base.ppm" },
            { "/usr/bin/jpegtran", "-optimize", "-copy", "all", "-outfile", "s422opt.jpg", "s422.jpg" },
            { "/usr/bin/cjpeg", "-quality", "80", "-outfile", "exif.jpg", "base.ppm" },
            { "/usr/bin/exiftool", "-q", "-overwrite_original", "-Artist=Block Tester",
                "-Comment=kept as it is", "-XMP-dc:Title=twin", "exif.jpg" },
        };
        for (const auto& tool : tools) {
            const TRun t = RunTool(tool[0], { tool.begin() + 1, tool.end() }, dir_->Path());
            ASSERT_EQ(t.ExitCode, 0) << tool[0] << ": " << t.Err;
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path Path(const std::string& name) { return dir_->Path() / name; }

    // File names are relative to the shared directory; the result lands in folder out under the
    // input's own name.
    static TRun Stamp(const std::string& position, const std::string& out, const std::string& file)
    {
        return RunCli({ "stamp", "--options", "empty.ini", "-w", "mark.png", "--position", position,
                          "--margin", "0", "--merge", "10", "--transparency", "none", "-o", out, file },
            dir_->Path());
    }

    static TempDir* dir_;
};

TempDir* JpegBlockCopy::dir_ = nullptr;

} // namespace

TEST_F(JpegBlockCopy, DecodesAsTheStampThroughLibjpegAndKeepsTheRest)
{
    struct TFile {
        const char* Name;
        // Eight times the largest sampling factors: 2x2 gives 16 by 16, 2x1 gives 16 by 8, and 1x1
        // or grey 8 by 8. A wrong value here would misplace the area allowed to change.
        int McuWidth, McuHeight;
        int Width = kWidth, Height = kHeight;
    };
    const TFile files[] = {
        { "s444.jpg", 8, 8 },
        { "s420opt.jpg", 16, 16 },
        { "s422.jpg", 16, 8 },
        { "s422opt.jpg", 16, 8 },
        { "grey.jpg", 8, 8 },
        { "restart.jpg", 16, 16 },
        { "restart444.jpg", 8, 8 },
        { "exif.jpg", 16, 16 },
        { "full420opt.jpg", 16, 16, 800, 600 },
    };
    // The mark's top-left corner: the first MCU row and column, the last
    // column (its runs end a row), the first column with the mark's top on
    // an MCU's last row, the middle, the last MCU.
    struct TPosition {
        const char* Name;
        int X, Y; // -1: centred, one way or the other
    };
    for (const TFile& f : files) {
        const TPosition positions[] = {
            { "top-left", 0, 0 },
            { "top-right", f.Width - kMarkWidth, 0 },
            { "bottom-left", 0, f.Height - kMarkHeight },
            { "centre", -1, -1 },
            { "bottom-right", f.Width - kMarkWidth, f.Height - kMarkHeight },
        };
        const std::string twin = std::string("progressive-") + f.Name;
        const TRun made = RunTool(
            "/usr/bin/jpegtran", { "-progressive", "-copy", "all", "-outfile", twin, f.Name }, dir_->Path());
        ASSERT_EQ(made.ExitCode, 0) << made.Err;
        const std::vector<uint8_t> input = ReadFile(Path(f.Name));
        // Decoded without smoothing, as the comparison with the stamped file needs: smoothing
        // would spread changes into neighbouring MCUs.
        const TPixels before = Djpeg(Path(f.Name), true);
        for (const TPosition& p : positions) {
            SCOPED_TRACE(std::string(f.Name) + " " + p.Name);
            // Files share a folder per position without clashing, since their names differ; the
            // check after the loops reads out-centre.
            const std::string out = std::string("out-") + p.Name;
            const std::string peer = std::string("peer-") + p.Name;
            const TRun ours = Stamp(p.Name, out, f.Name);
            ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
            const TRun theirs = Stamp(p.Name, peer, twin);
            ASSERT_EQ(theirs.ExitCode, 0) << theirs.Err;
            const fs::path file = Path(out) / f.Name, peerFile = Path(peer) / twin;

            const TPixels a = Djpeg(file, false), b = Djpeg(peerFile, false);
            EXPECT_EQ(a.Warnings, "");
            ASSERT_EQ(a.Width, f.Width);
            ASSERT_EQ(a.Height, f.Height);
            // Compared as a bool so that a failure does not print the pixel arrays.
            EXPECT_TRUE(a.Bytes == b.Bytes) << "the pixels differ from the stamp through libjpeg";

            const std::vector<uint8_t> written = ReadFile(file);
            EXPECT_EQ(Metadata(written), Metadata(ReadFile(peerFile)));
            EXPECT_EQ(RestartInterval(written), RestartInterval(input));

            // Off the MCUs under the mark, every pixel is the input's.
            const TPixels after = Djpeg(file, true);
            // Guards the indexing below, and catches a grey input that came back in colour.
            ASSERT_EQ(after.Bytes.size(), before.Bytes.size());
            // The start rounds down and the end up, so either rounding of a centred mark fits:
            // with 203 - 20 = 183 the mark starts at 91 or 92, and the span is 91 to 112.
            const int x0 = p.X >= 0 ? p.X : (f.Width - kMarkWidth) / 2;
            const int x1 = (p.X >= 0 ? p.X : (f.Width - kMarkWidth + 1) / 2) + kMarkWidth;
            const int y0 = p.Y >= 0 ? p.Y : (f.Height - kMarkHeight) / 2;
            const int y1 = (p.Y >= 0 ? p.Y : (f.Height - kMarkHeight + 1) / 2) + kMarkHeight;
            const int left = x0 / f.McuWidth * f.McuWidth, top = y0 / f.McuHeight * f.McuHeight;
            // Rounded up to an MCU edge, exclusive: 112 stays 112, while 203 becomes 208, past the
            // picture, which the loop bounds cut off.
            const int right = (x1 + f.McuWidth - 1) / f.McuWidth * f.McuWidth;
            const int bottom = (y1 + f.McuHeight - 1) / f.McuHeight * f.McuHeight;
            int changedOff = 0, changedOn = 0;
            for (int y = 0; y < f.Height; ++y)
                for (int x = 0; x < f.Width; ++x) {
                    const size_t at = (static_cast<size_t>(y) * f.Width + x) * after.Channels;
                    const bool same = std::memcmp(&after.Bytes[at], &before.Bytes[at],
                                          static_cast<size_t>(after.Channels))
                        == 0;
                    const bool under = x >= left && x < right && y >= top && y < bottom;
                    (under ? changedOn : changedOff) += same ? 0 : 1;
                }
            EXPECT_EQ(changedOff, 0);
            // Without this, an output with no mark in it would pass the check above.
            EXPECT_GT(changedOn, 0);
        }
    }
    // The metadata is the input's: EXIF, XMP and the comment.
    const std::vector<uint8_t> exif = ReadFile(Path("out-centre") / "exif.jpg");
    for (const std::string text : { "Block Tester", "kept as it is", "twin" })
        EXPECT_NE(std::search(exif.begin(), exif.end(), text.begin(), text.end()), exif.end()) << text;
}
