// Alpha on both sides of a stamp: a picture with alpha keeps it in PNG and
// TIFF output (and the colours under it), and a mark with a soft alpha
// shadow blends pixel by pixel. Expected pixels come from the blend rule
// written out here in Python, read back with Pillow.
#include "CliTestSupport.h"

#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <string>

using namespace cli_testing;
using testing_support::TempDir;

namespace
{

// Pillow makes the picture (alpha 0 in its left third over hidden colours,
// a ramp elsewhere) and a mark whose alpha runs from 0 to 255 with a key
// coloured (green) first column; then checks the stamped files against
// the rule: weight = merge/10 x alpha/255, each channel
// floor(((2550 - merge x alpha) x picture + merge x alpha x mark) / 2550),
// key-coloured mark pixels left out, the picture's alpha unchanged.
const char* const kMake = R"(
from PIL import Image
pic = Image.new('RGBA', (60, 40))
pic.putdata([((x * 4) % 256, (y * 6) % 256, 90, 0 if x < 20 else (x * 5 + y) % 256)
             for y in range(40) for x in range(60)])
pic.save('pic.png')
mark = Image.new('RGBA', (30, 12))
mark.putdata([(0, 255, 0, 255) if x == 0 else (200, 100, 50, 255 if y == 0 else 0 if y == 1 else (x * 37 + y * 11) % 256)
              for y in range(12) for x in range(30)])
mark.save('mark.png')
mark.save('mark.tif')
mark.save('mark.ico', sizes=[(30, 12)])
# GIF holds one transparent colour: alpha 0 or 255.
mark.convert('RGB').quantize(255).save('mark.gif', transparency=0)
)";

const char* const kCheck = R"(
import sys
from PIL import Image
merge, keyed = int(sys.argv[1]), sys.argv[2] == 'keyed'
pic = Image.open('pic.png').convert('RGBA')
mark = Image.open(sys.argv[3]).convert('RGBA')
for name in sys.argv[4:]:
    out = Image.open(name)
    wrong = 0
    for y in range(40):
        for x in range(60):
            p = pic.getpixel((x, y))
            want = p
            if x < 30 and y < 12:
                m = mark.getpixel((x, y))
                if not (keyed and m[:3] == (0, 255, 0)):
                    weight = merge * m[3]
                    want = tuple(((2550 - weight) * p[c] + weight * m[c]) // 2550 for c in range(3)) + (p[3],)
            if out.mode != 'RGBA' or out.getpixel((x, y)) != want:
                wrong += 1
    print(name, out.mode, 'wrong=%d' % wrong)
)";

} // namespace

TEST(Alpha, KeptInThePictureAndBlendedFromTheMark)
{
    TempDir dir;
    WriteFile(dir.Path() / "empty.ini", {});
    ASSERT_EQ(RunTool("/usr/bin/python3", { "-c", kMake }, dir.Path()).ExitCode, 0);
    const std::vector<std::string> common
        = { "stamp", "--options", "empty.ini", "-w", "mark.png", "--position", "top-left", "--margin", "0" };
    struct TCase {
        const char* Merge;
        const char* Transparency; // nullptr: none given (a mark with alpha keys nothing out)
        const char* Folder;
    };
    for (const TCase c :
        { TCase { "7", nullptr, "m7" }, TCase { "10", nullptr, "m10" }, TCase { "4", "00FF00", "keyed" } }) {
        std::vector<std::string> args = common;
        args.insert(args.end(), { "--merge", c.Merge, "-o", c.Folder, "pic.png" });
        if (c.Transparency != nullptr)
            args.insert(args.end(), { "--transparency", c.Transparency });
        ASSERT_EQ(RunCli(args, dir.Path()).ExitCode, 0);
        args.insert(args.end(), { "--format", "tif" });
        const TRun tif = RunCli(args, dir.Path());
        ASSERT_EQ(tif.ExitCode, 0) << tif.Err;
        const std::string folder = c.Folder;
        const TRun check = RunTool("/usr/bin/python3",
            { "-c", kCheck, c.Merge, c.Transparency ? "keyed" : "plain", "mark.png", folder + "/pic.png",
                folder + "/pic.tif" },
            dir.Path());
        ASSERT_EQ(check.ExitCode, 0) << check.Err;
        EXPECT_EQ(check.Out, folder + "/pic.png RGBA wrong=0\n" + folder + "/pic.tif RGBA wrong=0\n");
    }
}

// The same blend from a mark in each type that carries alpha, as Pillow reads it.
TEST(Alpha, MarksOfEveryTypeWithAlphaBlendPixelByPixel)
{
    TempDir dir;
    WriteFile(dir.Path() / "empty.ini", {});
    ASSERT_EQ(RunTool("/usr/bin/python3", { "-c", kMake }, dir.Path()).ExitCode, 0);
    // Pillow writes no Photoshop files; ImageMagick does (RGB and the alpha channel).
    ASSERT_EQ(RunTool("/usr/bin/convert", { "mark.png", "mark.psd" }, dir.Path()).ExitCode, 0);
    for (const std::string type : { "tif", "gif", "ico", "psd" }) {
        SCOPED_TRACE(type);
        const TRun run = RunCli({ "stamp", "--options", "empty.ini", "-w", "mark." + type, "--position",
                                    "top-left", "--margin", "0", "--merge", "7", "-o", type, "pic.png" },
            dir.Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const TRun check = RunTool("/usr/bin/python3",
            { "-c", kCheck, "7", "plain", "mark." + type, type + "/pic.png" }, dir.Path());
        EXPECT_EQ(check.Out, type + "/pic.png RGBA wrong=0\n") << check.Err;
    }
}

// Each reader hands on the alpha its type holds: converted to PNG and TIFF,
// a picture's alpha is what Pillow reads from the source (and so are the
// colours wherever it is opaque); to BMP, transparent parts come out white.
TEST(Alpha, EveryReaderHandsOnItsAlpha)
{
    TempDir dir;
    ASSERT_EQ(RunTool("/usr/bin/python3", { "-c", kMake }, dir.Path()).ExitCode, 0);
    ASSERT_EQ(RunTool("/usr/bin/convert", { "mark.png", "mark.psd" }, dir.Path()).ExitCode, 0);
    const char* const compare = R"(
import sys
from PIL import Image
source, out = Image.open(sys.argv[1]).convert('RGBA'), Image.open(sys.argv[2])
wrong = sum(1 for p, q in zip(source.getdata(), out.convert('RGBA').getdata())
            if p[3] != q[3] or (p[3] == 255 and p[:3] != q[:3]))
print(out.mode, 'wrong=%d' % wrong)
)";
    for (const std::string type : { "png", "tif", "gif", "ico", "psd" })
        for (const std::string output : { "png", "tif" }) {
            SCOPED_TRACE(type + " to " + output);
            const std::string name = "from-" + type + "." + output;
            const TRun run = RunCli({ "convert", "mark." + type, name }, dir.Path());
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            const TRun check
                = RunTool("/usr/bin/python3", { "-c", compare, "mark." + type, name }, dir.Path());
            EXPECT_EQ(check.Out, "RGBA wrong=0\n") << check.Err;
        }

    // A GIF's transparent index, and nothing else, is white in a type without alpha.
    ASSERT_EQ(RunCli({ "convert", "mark.gif", "flat.bmp" }, dir.Path()).ExitCode, 0);
    const TRun flat = RunTool("/usr/bin/python3",
        { "-c",
            "from PIL import Image\n"
            "g, b = Image.open('mark.gif').convert('RGBA'), Image.open('flat.bmp')\n"
            "print(b.mode, sum(1 for p, q in zip(g.getdata(), b.getdata())\n"
            "                  if q != (p[:3] if p[3] else (255, 255, 255))))\n" },
        dir.Path());
    EXPECT_EQ(flat.Out, "RGB 0\n") << flat.Err;
}
