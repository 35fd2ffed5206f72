// A stamped picture costs little more memory than the picture itself, in
// every output type: the file goes to the disk as it is encoded, never
// whole in memory beside the picture. The peak is read by the kernel's
// own accounting of the process, through Python's resource module.
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cli_testing;
using testing_support::TempDir;

namespace
{

const char* const kPython = "/usr/bin/python3";

// A photo-like JPEG with EXIF, so the metadata travels too.
constexpr const char* kMakePhotos = R"(
from PIL import Image
for name, (w, h) in (('big.jpg', (5000, 4000)), ('small.jpg', (50, 40))):
    im = Image.radial_gradient('L').resize((w, h)).convert('RGB')
    exif = Image.Exif()
    exif[0x013B] = 'Peak Tester'  # Artist
    im.save(name, quality=90, exif=exif)
)";

// Runs the program and prints its exit code and its peak resident size in KiB.
constexpr const char* kPeak = R"(
import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], capture_output=True)
sys.stderr.write(r.stderr.decode())
print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)";

} // namespace

TEST(PeakMemory, StampingIsNearThePictureInEveryOutputType)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitiser's shadow memory is not the program's";
#endif
    TempDir dir;
    WriteFile(dir.Path() / "empty.ini", {});
    ASSERT_EQ(RunTool(kPython, { "-c", kMakePhotos }, dir.Path()).ExitCode, 0);
    const double decodedKiB = 5000.0 * 4000 * 3 / 1024;
    for (const std::string format : { "bmp", "png", "tif" }) {
        SCOPED_TRACE(format);
        auto peak = [&](const std::string& input) {
            const TRun run = RunTool(kPython,
                { "-c", kPeak, CliProgram(), "stamp", "--options", "empty.ini", "--no-progress", "--force",
                    "-o", "out", "--format", format, input },
                dir.Path());
            std::istringstream words(run.Out);
            int code = -1;
            double kib = 0;
            words >> code >> kib;
            EXPECT_EQ(code, 0) << run.Err;
            return kib;
        };
        // What any run costs (the program, its libraries, the mark), then the large picture.
        const double fixed = peak("small.jpg");
        const double large = peak("big.jpg");
        EXPECT_LE(large - fixed, 1.25 * decodedKiB) << "fixed " << fixed << " KiB, large " << large << " KiB";
    }
}
