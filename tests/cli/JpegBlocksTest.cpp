// JPEG to JPEG: by default only the blocks the mark covers are encoded
// again, so every other block decodes exactly as the input's did (checked
// with libjpeg's own decoding of both files); --quality re-encodes the
// whole picture with the input's colour sampling and Huffman tables made
// for it.
#include "CliTestSupport.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <jpeglib.h>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::TempDir;

namespace
{

const char* const kPython = "/usr/bin/python3";

struct TDecoded {
    int Width = 0, Height = 0;
    int H = 0, V = 0; // the first component's sampling factors
    std::vector<uint8_t> Rgb;
    std::vector<uint16_t> Quant; // the luminance table
    bool StandardHuffman = false; // the luminance DC table is the one the JPEG standard suggests
};

struct TJumpError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// libjpeg's decoding; without fancy upsampling every pixel depends on its
// own block only, so an unchanged block gives unchanged pixels.
bool DecodeInto(
    const std::vector<uint8_t>& file, bool fancy, TDecoded& out, jpeg_decompress_struct& d, TJumpError& e)
{
    if (setjmp(e.Jump))
        return false;
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    out.H = d.comp_info[0].h_samp_factor;
    out.V = d.comp_info[0].v_samp_factor;
    out.Quant.assign(d.quant_tbl_ptrs[0]->quantval, d.quant_tbl_ptrs[0]->quantval + 64);
    static const UINT8 standardBits[17] = { 0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 };
    out.StandardHuffman = d.dc_huff_tbl_ptrs[0] != nullptr
        && std::memcmp(d.dc_huff_tbl_ptrs[0]->bits, standardBits, sizeof standardBits) == 0;
    d.out_color_space = JCS_RGB;
    d.do_fancy_upsampling = fancy ? TRUE : FALSE;
    jpeg_start_decompress(&d);
    out.Width = static_cast<int>(d.output_width);
    out.Height = static_cast<int>(d.output_height);
    out.Rgb.resize(static_cast<size_t>(out.Width) * out.Height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.Rgb.data() + static_cast<size_t>(d.output_scanline) * out.Width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    return true;
}

TDecoded Decode(const fs::path& path, bool fancy)
{
    const std::vector<uint8_t> file = ReadFile(path);
    TDecoded out;
    jpeg_decompress_struct d {};
    TJumpError e {};
    d.err = jpeg_std_error(&e.Manager);
    e.Manager.error_exit
        = [](j_common_ptr c) { std::longjmp(reinterpret_cast<TJumpError*>(c->err)->Jump, 1); };
    const bool ok = DecodeInto(file, fancy, out, d, e);
    jpeg_destroy_decompress(&d);
    EXPECT_TRUE(ok) << path;
    return out;
}

class JpegBlocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteFile(Path("empty.ini"), {});
        // A photo-like noisy picture whose size is no multiple of the blocks,
        // in both common colour samplings, and a red 20 x 10 mark.
        const TRun run = RunTool(kPython, { "-c", R"(
import random
from PIL import Image
random.seed(7)
im = Image.new('RGB', (200, 150))
im.putdata([((x * 3 + random.randint(0, 40)) % 256, (y * 4 + random.randint(0, 40)) % 256,
             random.randint(60, 200)) for y in range(150) for x in range(200)])
im.save('s444.jpg', quality=90, subsampling=0)
im.save('s420.jpg', quality=90, subsampling=2)
# Huffman tables made for this picture may lack codes the red mark needs.
im.save('s420opt.jpg', quality=90, subsampling=2, optimize=True)
Image.new('RGB', (20, 10), (255, 0, 0)).save('mark.png')
)" },
            dir_.Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
    }

    fs::path Path(const std::string& name) const { return dir_.Path() / name; }

    TRun Stamp(std::vector<std::string> args) const
    {
        args.insert(args.begin(),
            { "stamp", "--options", "empty.ini", "-w", "mark.png", "--position", "bottom-right", "--margin",
                "0", "--merge", "10", "--transparency", "none" });
        return RunCli(args, dir_.Path());
    }

    TempDir dir_;
};

} // namespace

TEST_F(JpegBlocks, BlocksPastTheMarkDecodeExactlyAsBefore)
{
    const TRun run = Stamp({ "-o", "out", "s444.jpg", "s420.jpg", "s420opt.jpg" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The mark covers x 180..199, y 140..149: the blocks from x 176 (8-pixel
    // blocks) or 176 (16-pixel blocks) and from y 136 or 128 on.
    struct TCase {
        const char* File;
        int Block;
        bool Fancy;
        double Drift; // mean difference allowed off the mark; misplaced samples give 30 and more
    };
    for (const TCase c : { TCase { "s444.jpg", 8, true, 10 }, TCase { "s420.jpg", 16, false, 6 },
             TCase { "s420opt.jpg", 16, false, 6 } }) {
        SCOPED_TRACE(c.File);
        const TDecoded before = Decode(Path(c.File), c.Fancy);
        const TDecoded after = Decode(Path("out") / c.File, c.Fancy);
        ASSERT_EQ(after.Width, 200);
        ASSERT_EQ(after.Height, 150);
        EXPECT_EQ(after.H, before.H);
        EXPECT_EQ(after.V, before.V);
        EXPECT_EQ(after.Quant, before.Quant); // the file's own tables
        const int markLeft = 180 / c.Block * c.Block, markTop = 140 / c.Block * c.Block;
        int changedOutside = 0, notRed = 0, offMark = 0;
        double drift = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                const size_t at = (static_cast<size_t>(y) * 200 + x) * 3;
                const bool touched = x >= markLeft && y >= markTop;
                if (!touched && std::memcmp(&before.Rgb[at], &after.Rgb[at], 3) != 0)
                    ++changedOutside;
                // In the blocks encoded again but off the mark (two pixels
                // clear of it, past the colour samples it shares), the
                // picture stays itself but for one more generation's loss
                // and the ringing of the mark's edge: small on the mean.
                if (touched && !(x >= 178 && y >= 138)) {
                    ++offMark;
                    for (int k = 0; k < 3; ++k)
                        drift += std::abs(before.Rgb[at + k] - after.Rgb[at + k]) / 3.0;
                }
                // Inside the mark, one pixel in from its edge: red within a JPEG's error.
                if (x >= 182 && x < 198 && y >= 142 && y < 148
                    && (after.Rgb[at] < 230 || after.Rgb[at + 1] > 25 || after.Rgb[at + 2] > 25))
                    ++notRed;
            }
        EXPECT_EQ(changedOutside, 0);
        EXPECT_EQ(notRed, 0);
        ASSERT_GT(offMark, 0);
        EXPECT_LT(drift / offMark, c.Drift);
    }
}

// --quality: the whole picture is encoded again, with the input's colour
// sampling (every sample from quality 95 on) and Huffman tables made for it.
TEST_F(JpegBlocks, QualityReencodesWithTheInputsSampling)
{
    struct TCase {
        const char* File;
        const char* Quality;
        int H, V;
    };
    const TCase cases[] = {
        { "s444.jpg", "80", 1, 1 },
        { "s420.jpg", "80", 2, 2 },
        { "s420.jpg", "95", 1, 1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " -q " + c.Quality);
        const std::string folder = std::string("q") + c.Quality;
        const TRun run = Stamp({ "-o", folder, "-q", c.Quality, c.File });
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const TDecoded before = Decode(Path(c.File), true);
        const TDecoded after = Decode(Path(folder) / c.File, true);
        EXPECT_EQ(after.H, c.H);
        EXPECT_EQ(after.V, c.V);
        EXPECT_FALSE(after.StandardHuffman);
        // Re-encoded at another quality: the tables are not the input's any more.
        if (std::string(c.Quality) == "80") {
            EXPECT_NE(after.Quant, before.Quant);
        }
    }
}
