// 16-bit PNGs and TIFFs, written by ImageMagick, stay 16-bit: stamped by the 8-bit
// rule scaled to 16 bits (the mark's values x 257), alpha kept, cross
// lines in their grey x 257. Samples are read back with ImageMagick.
#include "CliTestSupport.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace cli_testing;
using testing_support::TempDir;

namespace
{

// ImageMagick's listing of one pixel: "x,y: (r,g,b[,a])".
std::string Samples(const std::string& listing, int x, int y)
{
    const std::string head = "\n" + std::to_string(x) + "," + std::to_string(y) + ": (";
    const size_t at = listing.find(head);
    if (at == std::string::npos)
        return "missing";
    const size_t start = at + head.size();
    return listing.substr(start, listing.find(')', start) - start);
}

} // namespace

TEST(DeepPicture, SixteenBitPicturesAreStampedAtSixteenBits)
{
    TempDir dir;
    WriteFile(dir.Path() / "empty.ini", {});
    // (10000, 30000, 50000) at 16 bits, one picture opaque and one at alpha
    // 32767; grey 30000 likewise (written back as RGB: the mark brings colour).
    const std::tuple<const char*, const char*, const char*> pictures[]
        = { { "xc:rgb(15.259%,45.777%,76.295%)", "2", "rgb16.png" },
              { "xc:rgba(15.259%,45.777%,76.295%,0.5)", "6", "rgba16.png" },
              { "xc:gray(45.777%)", "0", "grey16.png" }, { "xc:graya(45.777%,0.5)", "4", "greya16.png" } };
    for (const auto& [colour, type, name] : pictures)
        ASSERT_EQ(RunTool("convert",
                      { "-size", "60x40", colour, "-depth", "16", "-define", "png:bit-depth=16", "-define",
                          std::string("png:color-type=") + type, name },
                      dir.Path())
                      .ExitCode,
            0);
    for (const char* name : { "rgb16", "rgba16", "grey16", "greya16" })
        ASSERT_EQ(RunTool("convert",
                      { std::string(name) + ".png", "-depth", "16", "-compress", "zip",
                          std::string(name) + ".tif" },
                      dir.Path())
                      .ExitCode,
            0);
    // The same pictures in tiles, and in planes.
    ASSERT_EQ(RunTool("convert",
                  { "rgb16.png", "-depth", "16", "-define", "tiff:tile-geometry=16x16", "rgb16-tiles.tif" },
                  dir.Path())
                  .ExitCode,
        0);
    ASSERT_EQ(RunTool("convert", { "rgba16.png", "-depth", "16", "-interlace", "plane", "rgba16-planes.tif" },
                  dir.Path())
                  .ExitCode,
        0);
    ASSERT_EQ(
        RunTool("convert", { "-size", "20x10", "xc:red", "-depth", "8", "mark.png" }, dir.Path()).ExitCode,
        0);
    const TRun run
        = RunCli({ "stamp", "--options", "empty.ini", "-w", "mark.png", "--position", "top-left", "--margin",
                     "0", "--merge", "7", "--transparency", "none", "--cross", "vertical", "-o", "out",
                     "rgb16.png", "rgba16.png", "rgb16.tif", "rgba16.tif", "grey16.png", "greya16.png",
                     "grey16.tif", "greya16.tif", "rgb16-tiles.tif", "rgba16-planes.tif" },
            dir.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // By hand: (3 x 10000 + 7 x 255 x 257) div 10 = 48874, 3 x 30000 div 10 = 9000,
    // 3 x 50000 div 10 = 15000; over grey 30000: (3 x 30000 + 7 x 255 x 257)
    // div 10 = 54874; the line at x = 30 is grey 128 x 257 = 32896.
    struct TCase {
        const char* File;
        const char* Alpha;
        const char* Marked;
        const char* Plain;
    };
    const char* const colour = "10000,30000,50000";
    const char* const grey = "30000,30000,30000";
    for (const TCase c : { TCase { "out/rgb16.png", "", "48874,9000,15000", colour },
             TCase { "out/rgba16.png", ",32767", "48874,9000,15000", colour },
             TCase { "out/rgb16.tif", "", "48874,9000,15000", colour },
             TCase { "out/rgba16.tif", ",32767", "48874,9000,15000", colour },
             TCase { "out/grey16.png", "", "54874,9000,9000", grey },
             TCase { "out/greya16.png", ",32767", "54874,9000,9000", grey },
             TCase { "out/grey16.tif", "", "54874,9000,9000", grey },
             TCase { "out/greya16.tif", ",32767", "54874,9000,9000", grey },
             TCase { "out/rgb16-tiles.tif", "", "48874,9000,15000", colour },
             TCase { "out/rgba16-planes.tif", ",32767", "48874,9000,15000", colour } }) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(RunTool("identify", { "-format", "%z", c.File }, dir.Path()).Out, "16");
        const std::string listing = RunTool("convert", { c.File, "-depth", "16", "txt:-" }, dir.Path()).Out;
        const std::string alpha = c.Alpha;
        const std::string marked = std::string(c.Marked) + alpha, plain = std::string(c.Plain) + alpha;
        EXPECT_EQ(Samples(listing, 5, 5), marked);
        EXPECT_EQ(Samples(listing, 19, 9), marked);
        EXPECT_EQ(Samples(listing, 20, 9), plain);
        EXPECT_EQ(Samples(listing, 19, 10), plain);
        EXPECT_EQ(Samples(listing, 30, 25), "32896,32896,32896" + alpha);
        EXPECT_EQ(Samples(listing, 59, 39), plain);
    }
}
