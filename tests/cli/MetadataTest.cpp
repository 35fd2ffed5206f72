// What a stamped file keeps besides its pixels: EXIF, IPTC and XMP written
// by exiv2, a colour profile, the resolution, PNG text and TIFF tags, each
// read back by exiv2 and Pillow; --strip, --in-place, and the EXIF
// orientation applied before the mark is placed.
#include "CliTestSupport.h"

#include "platform/core/SysUtils.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::TempDir;

namespace
{

// Debian's interpreter, which has Pillow (python3-pil).
const char* const kPython = "/usr/bin/python3";

// Photos as a camera and an editor leave them: EXIF (with a thumbnail),
// IPTC and XMP from exiv2, an sRGB profile and 300 dpi from Pillow.
const char* const kMakePhotos = R"(
from PIL import Image, ImageCms, PngImagePlugin
icc = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
im = Image.new('RGB', (160, 120))
im.putdata([((x * 7) % 256, (y * 5) % 256, (x + y) % 256) for y in range(120) for x in range(160)])
im.save('photo.jpg', quality=92, dpi=(300, 300), icc_profile=icc)
im.save('photo.tif', dpi=(300, 300), icc_profile=icc)
text = PngImagePlugin.PngInfo()
text.add_text('Author', 'Jane Doe')
text.add_itxt('Description', 'Lake at dawn')
im.save('photo.png', dpi=(300, 300), icc_profile=icc, pnginfo=text)
im.resize((40, 30)).save('photo-thumb.jpg')
)";

const char* const kExivTags[] = { "-M", "set Exif.Image.Artist Jane Doe", "-M",
    "set Exif.Image.Copyright (c) 2026 Jane Doe", "-M", "set Exif.Photo.DateTimeOriginal 2026:05:01 06:30:00",
    "-M", "set Exif.GPSInfo.GPSLatitudeRef N", "-M", "set Exif.GPSInfo.GPSLatitude 47/1 30/1 0/1", "-M",
    "set Iptc.Application2.Caption Lake at dawn", "-M", "set Iptc.Application2.Byline Jane Doe", "-M",
    "set Xmp.dc.title Lake", "-M", "set Xmp.dc.creator Jane Doe" };

const std::vector<std::string> kExpectedTags = { "Exif.Image.Artist", "Exif.Image.Copyright",
    "Exif.Photo.DateTimeOriginal", "Exif.GPSInfo.GPSLatitude", "Iptc.Application2.Caption",
    "Iptc.Application2.Byline", "Xmp.dc.title", "Xmp.dc.creator" };

// Pillow's view of a file: its resolution, whether it has a profile, its text.
const char* const kDescribe = R"(
import sys
from PIL import Image
for name in sys.argv[1:]:
    im = Image.open(name)
    dpi = im.info.get('dpi')
    print(name, 'dpi=' + str(tuple(round(d) for d in dpi) if dpi else None),
          'icc=%d' % len(im.info.get('icc_profile') or b''),
          'author=%s' % im.info.get('Author'), 'description=%s' % im.info.get('Description'))
)";

class Metadata : public ::testing::Test
{
protected:
    void SetUp() override { WriteFile(Path("empty.ini"), {}); }

    fs::path Path(const std::string& name) const { return dir_.Path() / name; }

    std::string Python(const std::string& script) const
    {
        const TRun run = RunTool(kPython, { "-c", script }, dir_.Path());
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return run.Out;
    }

    std::string Exiv2(const std::vector<std::string>& args) const
    {
        const TRun run = RunTool("exiv2", args, dir_.Path());
        return run.Out;
    }

    // A red 20 x 10 mark, stamped opaque at the picture's top-left corner.
    TRun Stamp(std::vector<std::string> args) const
    {
        args.insert(args.begin(),
            { "stamp", "--options", "empty.ini", "-w", "mark.png", "--position", "top-left", "--margin", "0",
                "--merge", "10", "--transparency", "none" });
        return RunCli(args, dir_.Path());
    }

    void TagPhotos(const std::vector<std::string>& files) const
    {
        for (const std::string& file : files) {
            std::vector<std::string> args(std::begin(kExivTags), std::end(kExivTags));
            args.push_back(file);
            const TRun run = RunTool("exiv2", args, dir_.Path());
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
        }
    }

    void WriteMark() const
    {
        Python("from PIL import Image\nImage.new('RGB', (20, 10), (255, 0, 0)).save('mark.png')\n");
    }

    TempDir dir_;
};

} // namespace

TEST_F(Metadata, EveryOutputTypeKeepsTagsProfileResolutionAndText)
{
    WriteMark();
    Python(kMakePhotos);
    TagPhotos({ "photo.jpg", "photo.tif", "photo.png" });
    // The thumbnail shows the unstamped picture: it must not survive.
    ASSERT_EQ(RunTool("exiv2", { "-it", "photo.jpg" }, dir_.Path()).ExitCode, 0);
    ASSERT_NE(Exiv2({ "-pt", "photo.jpg" }).find("Exif.Thumbnail.JPEGInterchangeFormat"), std::string::npos);

    const TRun run = Stamp({ "-o", "out", "photo.jpg", "photo.tif", "photo.png" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const TRun toPng = Stamp({ "-o", "png", "--format", "png", "photo.jpg" });
    ASSERT_EQ(toPng.ExitCode, 0) << toPng.Err;
    for (const std::string file : { "out/photo.jpg", "out/photo.tif", "out/photo.png", "png/photo.png" }) {
        const std::string tags = Exiv2({ "-pa", file });
        for (const std::string& key : kExpectedTags)
            EXPECT_NE(tags.find(key), std::string::npos) << file << " lost " << key << "\n" << tags;
        EXPECT_EQ(Exiv2({ "-pt", file }).find("Exif.Thumbnail"), std::string::npos) << file;
    }
    const std::string described = RunTool(
        kPython, { "-c", kDescribe, "out/photo.jpg", "out/photo.tif", "out/photo.png" }, dir_.Path())
                                      .Out;
    EXPECT_NE(described.find("out/photo.jpg dpi=(300, 300) icc=588"), std::string::npos) << described;
    EXPECT_NE(described.find("out/photo.tif dpi=(300, 300) icc=588"), std::string::npos) << described;
    EXPECT_NE(described.find("out/photo.png dpi=(300, 300) icc=588 author=Jane Doe description=Lake at dawn"),
        std::string::npos)
        << described;
}

TEST_F(Metadata, StripWritesNoneAndInPlaceKeepsAll)
{
    WriteMark();
    Python(kMakePhotos);
    TagPhotos({ "photo.jpg", "photo.png" });
    const TRun stripped = Stamp({ "--strip", "-o", "stripped", "photo.jpg", "photo.png" });
    ASSERT_EQ(stripped.ExitCode, 0) << stripped.Err;
    for (const std::string file : { "stripped/photo.jpg", "stripped/photo.png" })
        EXPECT_EQ(Exiv2({ "-pa", file }), "") << file;
    const std::string described
        = RunTool(kPython, { "-c", kDescribe, "stripped/photo.jpg", "stripped/photo.png" }, dir_.Path()).Out;
    EXPECT_NE(
        described.find("stripped/photo.png dpi=None icc=0 author=None description=None"), std::string::npos)
        << described;
    EXPECT_NE(described.find("stripped/photo.jpg dpi=None icc=0"), std::string::npos) << described;

    const TRun inPlace = Stamp({ "--in-place", "photo.jpg", "photo.png" });
    ASSERT_EQ(inPlace.ExitCode, 0) << inPlace.Err;
    for (const std::string file : { "photo.jpg", "photo.png" }) {
        const std::string tags = Exiv2({ "-pa", file });
        for (const std::string& key : kExpectedTags)
            EXPECT_NE(tags.find(key), std::string::npos) << file << " lost " << key;
    }
}

// Orientation 1 to 8 on a picture whose four corners differ: Pillow turns
// the input upright (the reference), and the mark must sit at the top-left
// corner of that upright picture, the rest equal to it pixel for pixel. A
// PNG is written upright with orientation 1; a JPEG keeps its stored frame
// and its orientation (no block is recompressed for the turn), and the
// mark is at the top-left corner as a viewer shows it, every block past
// the mark's decoding exactly as before.
TEST_F(Metadata, OrientationIsAppliedBeforeTheMarkIsPlaced)
{
    WriteMark();
    Python(R"(
from PIL import Image
im = Image.new('RGB', (96, 64))
im.putdata([((0, 0, 255) if x < 48 else (0, 255, 0)) if y < 32 else ((255, 255, 0) if x < 48 else (255, 255, 255))
            for y in range(64) for x in range(96)])
for o in range(1, 9):
    e = im.getexif()
    e[0x0112] = o
    im.save('o%d.png' % o, exif=e.tobytes())
    im.save('o%d.jpg' % o, exif=e.tobytes(), quality=95, subsampling=0)
)");
    std::vector<std::string> inputs;
    for (int o = 1; o <= 8; ++o) {
        inputs.push_back("o" + std::to_string(o) + ".png");
        inputs.push_back("o" + std::to_string(o) + ".jpg");
    }
    std::vector<std::string> args = { "-o", "out" };
    args.insert(args.end(), inputs.begin(), inputs.end());
    const TRun run = Stamp(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // Per file: its size and orientation tag, the pixels that differ from
    // the reference outside the mark, and the mark's pixels that are not red.
    const std::string report = Python(R"(
from PIL import Image, ImageOps
for o in range(1, 9):
    for ext, tolerance in (('png', 0), ('jpg', 12)):
        source = ImageOps.exif_transpose(Image.open('o%d.%s' % (o, ext))).convert('RGB')
        stamped = Image.open('out/o%d.%s' % (o, ext))
        tag = stamped.getexif().get(0x0112)
        upright = ImageOps.exif_transpose(stamped).convert('RGB')
        near = lambda a, b: all(abs(p - q) <= tolerance for p, q in zip(a, b))
        w, h = upright.size
        # The mark's 8 x 8 blocks end at 24 x 16; past them nothing may change at all.
        outside = sum(1 for y in range(h) for x in range(w)
                      if not (x < 24 and y < 16) and upright.getpixel((x, y)) != source.getpixel((x, y)))
        mark = sum(1 for y in range(10) for x in range(20) if not near(upright.getpixel((x, y)), (255, 0, 0)))
        print('o%d.%s %dx%d tag=%s outside=%d mark=%d' % (o, ext, w, h, tag, outside, mark))
)");
    // Stripped, a JPEG kept in its stored frame keeps its orientation alone.
    const TRun stripped = Stamp({ "--strip", "-o", "stripped", "o6.jpg" });
    ASSERT_EQ(stripped.ExitCode, 0) << stripped.Err;
    const std::string left = Exiv2({ "-Pkv", "stripped/o6.jpg" });
    EXPECT_TRUE(left.starts_with("Exif.Image.Orientation ") && left.ends_with(" 6\n")
        && std::count(left.begin(), left.end(), '\n') == 1)
        << left;
    for (int o = 1; o <= 8; ++o) {
        const bool turned = o >= 5;
        const std::string size = turned ? "64x96" : "96x64";
        EXPECT_NE(
            report.find(Format("o%d.png %s tag=1 outside=0 mark=0", o, size.c_str())), std::string::npos)
            << report;
        EXPECT_NE(
            report.find(Format("o%d.jpg %s tag=%d outside=0 mark=0", o, size.c_str(), o)), std::string::npos)
            << report;
    }
}

// A picture written upright says so in its XMP too, not only in its EXIF: a
// viewer that trusts the XMP would turn it a second time. A JPEG kept in its
// stored frame keeps both at 6.
TEST_F(Metadata, XmpOrientationAgreesWithExifAfterThePictureIsWritten)
{
    WriteMark();
    Python(R"(
from PIL import Image
im = Image.new('RGB', (96, 64), (0, 0, 255))
e = im.getexif()
e[0x0112] = 6
for name in ('o.png', 'o.tif', 'o.jpg'):
    im.save(name, exif=e.tobytes())
)");
    for (const char* file : { "o.png", "o.tif", "o.jpg" })
        ASSERT_EQ(RunTool("exiv2", { "-M", "set Xmp.tiff.Orientation 6", file }, dir_.Path()).ExitCode, 0);
    const TRun stamped = Stamp({ "-o", "out", "o.png", "o.tif", "o.jpg" });
    ASSERT_EQ(stamped.ExitCode, 0) << stamped.Err;
    const TRun converted = RunCli({ "convert", "o.jpg", "up.png" }, dir_.Path());
    ASSERT_EQ(converted.ExitCode, 0) << converted.Err;
    const struct {
        const char* file;
        const char* orientation;
    } cases[] = { { "out/o.png", "1" }, { "out/o.tif", "1" }, { "up.png", "1" }, { "out/o.jpg", "6" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TRun tags = RunTool("exiftool",
            { "-a", "-s3", "-n", "-IFD0:Orientation", "-XMP-tiff:Orientation", c.file }, dir_.Path());
        EXPECT_EQ(tags.Out, Format("%s\n%s\n", c.orientation, c.orientation));
    }
}
