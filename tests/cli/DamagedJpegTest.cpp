// Damaged and hostile JPEG files, on both ways a JPEG is stamped: block by
// block (JPEG to JPEG) and decoded whole (--quality, other output types).
// Each is refused with the reader's words, within a small address space,
// and a file stamped in place is left as it was.
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::TempDir;

namespace
{

const char* const kPython = "/usr/bin/python3";
// Far below what the faults took (1.5 GB and more); the program itself needs about 100 MB.
constexpr int64_t kAddressSpace = int64_t { 256 } << 20;

// Files made from Pillow's JPEGs by a few byte edits.
constexpr const char* kMakeFiles = R"(
import io, struct
from PIL import Image
def jpeg(im, **kw):
    b = io.BytesIO(); im.save(b, 'JPEG', **kw); return b.getvalue()
def segments(d):
    i = 2
    while d[i + 1] != 0xD9:
        n = struct.unpack('>H', d[i + 2:i + 4])[0]
        j = i + 2 + n
        if d[i + 1] == 0xDA:
            while not (d[j] == 0xFF and d[j + 1] not in (0, *range(0xD0, 0xD8))): j += 1
        yield d[i + 1], i, j
        i = j
photo = jpeg(Image.radial_gradient('L').resize((320, 240)).convert('RGB'), quality=90)
open('whole.jpg', 'wb').write(photo)
# 16 x 16 pixels of data under a header declaring 16384 x 16384
small = bytearray(jpeg(Image.new('RGB', (16, 16), (90, 120, 200))))
at = next(i for m, i, j in segments(small) if m == 0xC0)
small[at + 5:at + 9] = struct.pack('>HH', 16384, 16384)
open('declared.jpg', 'wb').write(small)
# a progressive file whose smallest scan comes 2000 times more
flat = jpeg(Image.new('RGB', (1024, 1024), (128, 128, 128)), progressive=True)
_, s, e = min((r for r in segments(flat) if r[0] == 0xDA), key=lambda r: r[2] - r[1])
open('scans.jpg', 'wb').write(flat[:e] + flat[s:e] * 2000 + flat[e:])
open('cut.jpg', 'wb').write(photo[:len(photo) * 2 // 3])
half = len(photo) // 2
open('marker.jpg', 'wb').write(photo[:half] + b'\xff\xd9' + photo[half:])
)";

} // namespace

TEST(DamagedJpeg, RefusedWithTheReadersWordsOnEveryPath)
{
    TempDir dir;
    WriteFile(dir.Path() / "empty.ini", {});
    const TRun made = RunTool(kPython, { "-c", kMakeFiles }, dir.Path());
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    const struct {
        std::string file, why;
    } cases[] = {
        { "declared.jpg", "the file is too short for the size it declares" },
        { "scans.jpg", "too many scans" },
        { "cut.jpg", "the file is truncated" },
        { "marker.jpg", "Corrupt JPEG data: premature end of data segment" },
    };
    const std::vector<std::vector<std::string>> paths = {
        { "stamp", "--in-place" }, // block by block
        { "stamp", "--in-place", "--quality", "90" }, // decoded whole
        { "stamp", "-o", "out", "--format", "png" },
    };
    for (const auto& c : cases)
        for (const auto& path : paths) {
            SCOPED_TRACE(c.file + " " + path.back());
            const std::vector<uint8_t> before = ReadFile(dir.Path() / c.file);
            std::vector<std::string> args = path;
            args.insert(args.end(), { "--options", "empty.ini", "--no-progress", "--force", c.file });
            const TRun run = RunCliWithin(args, dir.Path(), kAddressSpace);
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Err, "vellumstamp: " + c.file + ": JPEG image is not valid: " + c.why + "\n");
            EXPECT_EQ(ReadFile(dir.Path() / c.file), before);
        }
    EXPECT_TRUE(!fs::exists(dir.Path() / "out") || fs::is_empty(dir.Path() / "out"));
    // The file they were cut from is sound, and stamped block by block in the same space.
    const TRun sound
        = RunCliWithin({ "stamp", "--options", "empty.ini", "--no-progress", "-o", "out", "whole.jpg" },
            dir.Path(), kAddressSpace);
    EXPECT_EQ(sound.ExitCode, 0) << sound.Err;
}
