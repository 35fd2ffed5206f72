// WebP, HEIF/HEIC, AVIF and JPEG XL: pictures made by Debian's encoders
// (cwebp, heif-enc, avifenc, cjxl) are read as Debian's decoders (dwebp,
// heif-convert, avifdec, djxl) read them; what vellumstamp writes in the
// three types it writes decodes in those tools with the metadata exiftool
// reads back; and a folder as a phone, a camera and the web leave it is
// stamped whole.
#include "CliTestSupport.h"

#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/files/FileTypes.h"
#include "platform/imageformats/files/PictureSize.h"
#include "platform/imageformats/modern/ModernReaders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::TempDir;

namespace
{

const char* const kPython = "/usr/bin/python3";

// A 64 x 48 picture with colour and alpha ramps, as RGB and RGBA PNG, and
// at 16 bits a sample for the 10-bit encoders.
const char* const kMakeSources = R"(
from PIL import Image
w, h = 64, 48
im = Image.new('RGBA', (w, h))
im.putdata([((x * 4) % 256, (y * 5) % 256, (x * 3 + y * 2) % 256, 255 if x < 16 else (x * 4 + y) % 256)
            for y in range(h) for x in range(w)])
im.save('src-alpha.png')
im.convert('RGB').save('src.png')
deep = Image.new('I;16', (w, h))
import struct, zlib
rows = b''.join(b'\0' + b''.join(struct.pack('>HHH', x * 1000 % 65536, y * 1300 % 65536, (x + y) * 500 % 65536)
                for x in range(w)) for y in range(h))
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
open('src16.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 16, 2, 0, 0, 0))
    + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
)";

struct TRgba {
    int R, G, B, A;
};

TRgba PixelAt(const TBitmap& bitmap, int x, int y)
{
    const uint8_t* p = bitmap.ScanLine(y) + x * (bitmap.PixelFormat() == pf32bit ? 4 : 3);
    return { p[2], p[1], p[0], bitmap.PixelFormat() == pf32bit ? p[3] : 255 };
}

// The largest difference of a colour sample between two pictures of the
// same size, over the pixels that are not wholly transparent in both, and
// of alpha everywhere; -1 when the sizes differ.
int LargestDifference(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TRgba p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            largest = std::max(largest, std::abs(p.A - q.A));
            if (p.A != 0 || q.A != 0)
                largest
                    = std::max({ largest, std::abs(p.R - q.R), std::abs(p.G - q.G), std::abs(p.B - q.B) });
        }
    return largest;
}

class ModernFormats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterImageFormats();
        WriteFile(Path("empty.ini"), {});
        Tool(kPython, { "-c", kMakeSources });
    }

    fs::path Path(const std::string& name) const { return dir_.Path() / name; }

    // Runs a Debian tool that must succeed.
    TRun Tool(const std::string& program, const std::vector<std::string>& args) const
    {
        const TRun run = RunTool(program, args, dir_.Path());
        EXPECT_EQ(run.ExitCode, 0) << program << ": " << run.Err << run.Out;
        return run;
    }

    // A picture as our readers give it (the type by its extension).
    TBitmap Read(const std::string& name) const
    {
        TPicture picture;
        picture.LoadFromFile(Path(name).string());
        return picture.Bitmap();
    }

    // A stamp run with a red 20 x 10 mark at the top-left corner, opaque.
    TRun Stamp(std::vector<std::string> args) const
    {
        Tool(kPython,
            { "-c", "from PIL import Image\nImage.new('RGB', (20, 10), (255, 0, 0)).save('mark.png')" });
        args.insert(args.begin(),
            { "stamp", "--options", "empty.ini", "--no-progress", "-w", "mark.png", "--position", "top-left",
                "--margin", "0", "--merge", "10", "--transparency", "none" });
        return RunCli(args, dir_.Path());
    }

    std::string Exiftool(const std::string& file, const std::vector<std::string>& tags) const
    {
        std::vector<std::string> args { "-s", "-s", "-s", "-f" };
        for (const std::string& tag : tags)
            args.push_back("-" + tag);
        args.push_back(file);
        return RunTool("exiftool", args, dir_.Path()).Out;
    }

    TempDir dir_;
};

// How each Debian encoder made its file and how its decoder reads it back;
// `tolerance` is the decoders' rounding: the same library decodes both
// ways for WebP, HEIC and JPEG XL, while avifdec turns YUV into RGB through
// libyuv and libheif through its own code, each rounding once.
struct TReadCase {
    const char* file;
    std::vector<std::string> make;
    std::vector<std::string> decode;
    int tolerance;
    bool alpha;
};

} // namespace

TEST_F(ModernFormats, PixelsMatchTheDebianDecoders)
{
    const TReadCase cases[] = {
        { "lossy.webp", { "cwebp", "-quiet", "-q", "80", "src.png", "-o", "lossy.webp" },
            { "dwebp", "-quiet", "lossy.webp", "-o", "lossy.webp.png" }, 0, false },
        { "lossless.webp", { "cwebp", "-quiet", "-lossless", "src.png", "-o", "lossless.webp" },
            { "dwebp", "-quiet", "lossless.webp", "-o", "lossless.webp.png" }, 0, false },
        { "alpha.webp", { "cwebp", "-quiet", "-q", "90", "-exact", "src-alpha.png", "-o", "alpha.webp" },
            { "dwebp", "-quiet", "alpha.webp", "-o", "alpha.webp.png" }, 0, true },
        { "photo.heic", { "heif-enc", "-q", "80", "src.png", "-o", "photo.heic" },
            { "heif-convert", "photo.heic", "photo.heic.png" }, 0, false },
        { "alpha8.avif", { "avifenc", "-d", "8", "src-alpha.png", "alpha8.avif" },
            { "avifdec", "alpha8.avif", "alpha8.avif.png" }, 2, true },
        { "deep10.avif", { "avifenc", "-d", "10", "src16.png", "deep10.avif" },
            { "avifdec", "-d", "8", "deep10.avif", "deep10.avif.png" }, 2, false },
        { "alpha.jxl", { "cjxl", "--quiet", "-d", "1", "src-alpha.png", "alpha.jxl" },
            { "djxl", "--quiet", "alpha.jxl", "alpha.jxl.png" }, 1, true },
        { "lossless.jxl", { "cjxl", "--quiet", "-d", "0", "src.png", "lossless.jxl" },
            { "djxl", "--quiet", "lossless.jxl", "lossless.jxl.png" }, 0, false },
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.file);
        Tool(c.make[0], { c.make.begin() + 1, c.make.end() });
        Tool(c.decode[0], { c.decode.begin() + 1, c.decode.end() });
        const TBitmap ours = Read(c.file);
        const TBitmap reference = Read(std::string(c.file) + ".png");
        EXPECT_EQ(ours.PixelFormat(), c.alpha ? pf32bit : pf24bit);
        const int difference = LargestDifference(ours, reference);
        EXPECT_GE(difference, 0) << ours.Width() << " x " << ours.Height();
        EXPECT_LE(difference, c.tolerance);
    }
    // Lossless files hold the source's own samples.
    EXPECT_EQ(LargestDifference(Read("lossless.webp"), Read("src.png")), 0);
    EXPECT_EQ(LargestDifference(Read("lossless.jxl"), Read("src.png")), 0);
}

// A file cut short or with its data damaged is refused by its reader, with
// the type named; nothing is written.
TEST_F(ModernFormats, DamagedFilesAreRefused)
{
    Tool("cwebp", { "-quiet", "src.png", "-o", "a.webp" });
    Tool("heif-enc", { "src.png", "-o", "a.heic" });
    Tool("avifenc", { "src.png", "a.avif" });
    Tool("cjxl", { "--quiet", "src.png", "a.jxl" });
    const std::pair<const char*, const char*> cases[]
        = { { "a.webp", "WebP image is not valid" }, { "a.heic", "HEIF image is not valid" },
              { "a.avif", "HEIF image is not valid" }, { "a.jxl", "JPEG XL image is not valid" } };
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> whole = ReadFile(Path(file));
        WriteFile(Path(std::string("cut-") + file), { whole.begin(), whole.begin() + whole.size() * 2 / 3 });
        const TRun run = Stamp({ "-o", "out", std::string("cut-") + file });
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find(std::string("vellumstamp: cut-") + file + ": " + why), std::string::npos)
            << run.Err;
    }
    EXPECT_FALSE(fs::exists(Path("out")) && !FileNames(Path("out")).empty());
}

// What the three written types hold: a lossless file decodes in the Debian
// tool to the very samples and alpha given; a lossy one to the picture with
// the mark on it.
TEST_F(ModernFormats, WrittenFilesDecodeInTheDebianTools)
{
    struct TWriteCase {
        const char* ext;
        std::vector<std::string> decode; // the output's name follows
    };
    const TWriteCase cases[]
        = { { "webp", { "dwebp", "-quiet" } }, { "avif", { "avifdec" } }, { "jxl", { "djxl", "--quiet" } } };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string lossless = std::string("lossless.") + c.ext;
        const TRun converted = RunCli({ "convert", "--lossless", "src-alpha.png", lossless }, dir_.Path());
        ASSERT_EQ(converted.ExitCode, 0) << converted.Err;
        auto decode = [&](const std::string& file) {
            std::vector<std::string> args(c.decode.begin() + 1, c.decode.end());
            args.push_back(file);
            if (c.decode[0] == "dwebp")
                args.push_back("-o");
            args.push_back(file + ".png");
            Tool(c.decode[0], args);
            return Read(file + ".png");
        };
        EXPECT_EQ(LargestDifference(decode(lossless), Read("src-alpha.png")), 0);

        const TRun stamped = Stamp({ "-o", "lossy", "--format", c.ext, "--quality", "90", "src.png" });
        ASSERT_EQ(stamped.ExitCode, 0) << stamped.Err;
        const TBitmap out = decode(std::string("lossy/src.") + c.ext);
        const TBitmap source = Read("src.png");
        ASSERT_EQ(out.Width(), 64);
        ASSERT_EQ(out.Height(), 48);
        const TRgba mark = PixelAt(out, 10, 5);
        EXPECT_GE(mark.R, 235);
        EXPECT_LE(std::max(mark.G, mark.B), 20);
        // Away from the mark the picture is kept within a lossy coder's error.
        int64_t total = 0, count = 0;
        for (int y = 16; y < 48; ++y)
            for (int x = 0; x < 64; ++x, ++count) {
                const TRgba p = PixelAt(out, x, y), q = PixelAt(source, x, y);
                total += std::abs(p.R - q.R) + std::abs(p.G - q.G) + std::abs(p.B - q.B);
            }
        EXPECT_LT(static_cast<double>(total) / (3.0 * count), 4.0);
    }
}

// EXIF, XMP and the colour profile go into each written type, read back by
// exiftool; the orientation is applied and then says so; what the type
// cannot hold (IPTC) is named. The profile is ROMM RGB (from Ghostscript),
// which no type may take for sRGB and leave out.
TEST_F(ModernFormats, MetadataGoesIntoWebpAvifAndJpegXl)
{
    Tool(kPython,
        { "-c",
            "from PIL import Image\n"
            "icc = open('/usr/share/color/icc/ghostscript/rommrgb.icc', 'rb').read()\n"
            "Image.open('src.png').save('photo.jpg', quality=95, icc_profile=icc)\n" });
    Tool("exiftool",
        { "-q", "-overwrite_original", "-Artist=Jane Doe", "-XMP-dc:Title=Lake",
            "-IPTC:Caption-Abstract=Lake at dawn", "-Orientation#=6", "photo.jpg" });
    const std::string profile = Exiftool("photo.jpg", { "ProfileDescription" });
    ASSERT_NE(profile, "-\n");
    const std::pair<const char*, const char*> types[]
        = { { "webp", "WebP" }, { "avif", "AVIF" }, { "jxl", "JPEG XL" } };
    for (const auto& [ext, name] : types) {
        SCOPED_TRACE(ext);
        const TRun run = Stamp({ "-o", ext, "--format", ext, "photo.jpg" });
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(run.Err.find(std::string("photo.jpg: metadata: ") + name
                      + " holds no IPTC; the IPTC data is left out"),
            std::string::npos)
            << run.Err;
        const std::string file = std::string(ext) + "/photo." + ext;
        EXPECT_EQ(Exiftool(file, { "Artist", "Title", "Orientation#" }), "Jane Doe\nLake\n1\n");
    }
    // Turned upright: 48 x 64 as the decoders see it.
    Tool("dwebp", { "-quiet", "webp/photo.webp", "-o", "webp.png" });
    Tool("avifdec", { "avif/photo.avif", "avif.png" });
    Tool("djxl", { "--quiet", "jxl/photo.jxl", "jxl.png" });
    for (const char* decoded : { "webp.png", "avif.png", "jxl.png" })
        EXPECT_EQ(Exiftool(decoded, { "ImageWidth", "ImageHeight" }), "48\n64\n") << decoded;
    // Each read with its metadata gives it to the next file of its type.
    const TRun again = Stamp({ "-o", "again", "webp/photo.webp", "avif/photo.avif", "jxl/photo.jxl" });
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(Exiftool("again/photo.webp", { "Artist", "Title", "ProfileDescription" }),
        "Jane Doe\nLake\n" + profile);
    EXPECT_EQ(Exiftool("again/photo.avif", { "Artist", "Title", "ProfileDescription" }),
        "Jane Doe\nLake\n" + profile);
    EXPECT_EQ(Exiftool("again/photo.jxl", { "Artist", "Title" }), "Jane Doe\nLake\n");
    EXPECT_EQ(Exiftool("webp/photo.webp", { "ProfileDescription" }), profile);
    EXPECT_EQ(Exiftool("avif/photo.avif", { "ProfileDescription" }), profile);
    // JPEG XL codes the profile in its codestream, where exiftool does not
    // look: djxl writes the colour space it finds into its PNG, and that
    // is not sRGB.
    const std::string decoded = Exiftool("jxl.png", { "ProfileDescription", "SRGBRendering" });
    EXPECT_NE(decoded.substr(0, 2), "-\n") << decoded; // a profile
    EXPECT_EQ(decoded.substr(decoded.find('\n') + 1), "-\n") << decoded; // no sRGB chunk
}

// A HEIF picture is stored as it is shown (libheif applies its rotation):
// an EXIF orientation in it is never applied a second time.
TEST_F(ModernFormats, HeifExifOrientationIsNotAppliedAgain)
{
    Tool("heif-enc", { "-q", "90", "src.png", "-o", "turned.heic" });
    Tool("exiftool",
        { "-q", "-overwrite_original", "-Orientation#=6", "-Artist=Jane Doe", "-XMP-dc:Title=Lake",
            "turned.heic" });
    Tool("heif-convert", { "turned.heic", "reference.png" });
    const TRun run = Stamp({ "-o", "out", "turned.heic" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Exiftool("reference.png", { "ImageWidth", "ImageHeight" }), "64\n48\n");
    // The rest of the metadata goes along into the PNG.
    EXPECT_EQ(Exiftool("out/turned.png", { "ImageWidth", "ImageHeight", "Orientation#", "Artist", "Title" }),
        "64\n48\n1\nJane Doe\nLake\n");
}

// A folder from a phone, a camera and the web: every readable picture is
// stamped (WebP and AVIF into their own type, HEIC into PNG, JPEG XL into
// its own), the damaged and the unreadable are named, the rest counted.
TEST_F(ModernFormats, FolderOfEveryKindIsStampedOrNamed)
{
    fs::create_directories(Path("shoot"));
    Tool("cwebp", { "-quiet", "-q", "85", "src.png", "-o", "shoot/web-lossy.webp" });
    Tool("cwebp", { "-quiet", "-lossless", "src.png", "-o", "shoot/web-lossless.webp" });
    Tool("cwebp", { "-quiet", "-exact", "src-alpha.png", "-o", "shoot/web-alpha.webp" });
    Tool("heif-enc", { "src.png", "-o", "shoot/phone.heic" });
    Tool("avifenc", { "-d", "8", "src.png", "shoot/eight.avif" });
    Tool("avifenc", { "-d", "10", "src16.png", "shoot/ten.avif" });
    Tool("cjxl", { "--quiet", "src.png", "shoot/photo.jxl" });
    const std::vector<uint8_t> jpeg = [&] {
        Tool(kPython, { "-c", "from PIL import Image\nImage.open('src.png').save('whole.jpg', quality=90)" });
        return ReadFile(Path("whole.jpg"));
    }();
    WriteFile(Path("shoot/cut.jpg"), { jpeg.begin(), jpeg.begin() + jpeg.size() / 2 });
    // A DOS EPS header whose PostScript section lies past the end of the file.
    const uint8_t epsHeader[30] = { 0xC5, 0xD0, 0xD3, 0xC6, 30, 0, 0, 0, 0x00, 0x10, 0, 0 };
    WriteFile(Path("shoot/drawing.eps"), { std::begin(epsHeader), std::end(epsHeader) });
    auto text = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    WriteFile(Path("shoot/photo.xmp"), text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    WriteFile(Path("shoot/notes.txt"), text("sunny"));
    WriteFile(Path("shoot/IMG_1.CR2"), text(std::string_view("II*\0\x10\0\0\0CR\x02\0", 12)));

    const TRun run = Stamp({ "-j", "1", "-o", "out", "shoot" });
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(
        run.Err.find("vellumstamp: 7 stamped, 2 skipped (1 .txt, 1 .xmp), 3 failed\n"), std::string::npos)
        << run.Err;
    for (const char* failed : { "shoot/IMG_1.CR2: a camera raw file",
             "shoot/cut.jpg: JPEG image is not valid", "shoot/drawing.eps: " })
        EXPECT_NE(run.Err.find(std::string("vellumstamp: ") + failed), std::string::npos)
            << failed << run.Err;
    EXPECT_EQ(FileNames(Path("out")),
        (std::vector<std::string> { "eight.avif", "phone.png", "photo.jxl", "ten.avif", "web-alpha.webp",
            "web-lossless.webp", "web-lossy.webp" }));
    // Each came out stamped, as the Debian decoders see it.
    const std::pair<std::string, std::vector<std::string>> decoders[] = {
        { "eight.avif", { "avifdec", "out/eight.avif", "d1.png" } },
        { "ten.avif", { "avifdec", "-d", "8", "out/ten.avif", "d2.png" } },
        { "photo.jxl", { "djxl", "--quiet", "out/photo.jxl", "d3.png" } },
        { "web-alpha.webp", { "dwebp", "-quiet", "out/web-alpha.webp", "-o", "d4.png" } },
        { "web-lossless.webp", { "dwebp", "-quiet", "out/web-lossless.webp", "-o", "d5.png" } },
        { "web-lossy.webp", { "dwebp", "-quiet", "out/web-lossy.webp", "-o", "d6.png" } },
        { "phone.png", { "cp", "out/phone.png", "d7.png" } },
    };
    for (const auto& [name, decode] : decoders) {
        SCOPED_TRACE(name);
        Tool(decode[0], { decode.begin() + 1, decode.end() });
        const TBitmap out = Read(decode.back());
        ASSERT_EQ(out.Width(), 64);
        const TRgba mark = PixelAt(out, 10, 5);
        EXPECT_GE(mark.R, 230);
        EXPECT_LE(std::max(mark.G, mark.B), 25);
        EXPECT_EQ(mark.A, 255);
    }
    // Alpha stays alpha: the transparent corner of the WebP with alpha.
    EXPECT_LT(PixelAt(Read("d4.png"), 63, 0).A, 255);
}

// A 10-bit AVIF written as PNG stays deep: 16-bit samples that match
// avifdec's own 16-bit output within one 10-bit step and its rounding, and
// the mark's at full scale.
TEST_F(ModernFormats, TenBitAvifStaysDeepInPng)
{
    Tool("avifenc", { "-d", "10", "-y", "444", "--min", "0", "--max", "0", "src16.png", "deep.avif" });
    Tool("avifdec", { "-d", "16", "deep.avif", "reference.png" });
    const TRun run = Stamp({ "-o", "out", "--format", "png", "deep.avif" });
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<uint8_t> file = ReadFile(Path("out/deep.png"));
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[24], 16); // IHDR's bit depth
    const QImage ours = DecodeDeepPng(file);
    const QImage reference = DecodeDeepPng(ReadFile(Path("reference.png")));
    ASSERT_EQ(ours.size(), reference.size());
    int largest = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgba64 p = ours.pixelColor(x, y).rgba64(), q = reference.pixelColor(x, y).rgba64();
            if (x < 20 && y < 10) {
                EXPECT_EQ(p.red(), 65535);
                EXPECT_EQ(p.green() + p.blue(), 0);
                continue;
            }
            largest = std::max({ largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                std::abs(p.blue() - q.blue()) });
        }
    EXPECT_LE(largest, 2 * 65535 / 1023);
}

namespace
{

// Bits of a JPEG XL header, first bit lowest.
class TBitWriter
{
public:
    void Put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++count_) {
            if (count_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (count_ % 8));
        }
    }
    std::vector<uint8_t> Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int count_ = 0;
};

} // namespace

// Headers that declare more pixels than a bitmap may hold are refused
// with the size before anything of that size is allocated, in an address
// space far smaller than the picture: a WebP canvas (still and animated)
// and a JPEG XL size header.
TEST_F(ModernFormats, DeclaredSizesBeyondTheLimitsAreRefused)
{
    auto vp8x = [](uint8_t flags) {
        const uint32_t stored = 16384; // the side less one: 16385 x 16385, just over 2^28 pixels
        std::vector<uint8_t> f = { 'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X',
            10, 0, 0, 0, flags, 0, 0, 0 };
        for (int i = 0; i < 2; ++i)
            for (int b = 0; b < 3; ++b)
                f.push_back(static_cast<uint8_t>(stored >> (8 * b)));
        return f;
    };
    WriteFile(Path("still.webp"), vp8x(0));
    WriteFile(Path("animated.webp"), vp8x(0x02));
    TBitWriter jxl;
    jxl.Put(0xFF, 8);
    jxl.Put(0x0A, 8);
    jxl.Put(0, 1); // not a small size
    for (int side = 0; side < 2; ++side) {
        jxl.Put(2, 2); // 18 bits of size follow
        jxl.Put(39999, 18); // 40000 pixels
        if (side == 0)
            jxl.Put(0, 3); // no aspect ratio: the width follows
    }
    jxl.Put(1, 1); // default metadata
    std::vector<uint8_t> header = jxl.Bytes();
    header.resize(header.size() + 16, 0);
    WriteFile(Path("huge.jxl"), header);
    const std::pair<const char*, const char*> cases[] = {
        { "still.webp", "16385 x 16385" },
        { "animated.webp", "16385 x 16385" },
        { "huge.jxl", "40000 x 40000" },
    };
    for (const auto& [file, size] : cases) {
        SCOPED_TRACE(file);
        int64_t peak = 0;
        const TRun run
            = RunCliWithin({ "stamp", "--options", "empty.ini", "--no-progress", "-o", "out", file },
                dir_.Path(), int64_t { 512 } << 20, &peak);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, std::string("vellumstamp: ") + file + ": Image is too large (" + size + ")\n");
        EXPECT_LT(peak, 256 * 1024); // KiB: far below the 1 GiB a picture of that size takes
    }
}

// The memory budget of parallel jobs reads the newer types' sizes from
// their headers: their files are far smaller than four bytes a pixel.
TEST_F(ModernFormats, MemoryBudgetReadsTheirHeaders)
{
    for (const char* stem : { "g", "one" }) {
        const std::string png = std::string(stem) + ".png";
        Tool("convert", { "-size", stem == std::string("g") ? "301x203" : "2x2", "gradient:red-blue", png });
        Tool("cwebp", { "-quiet", png, "-o", std::string(stem) + ".webp" });
        Tool("heif-enc", { png, "-o", std::string(stem) + ".heic" });
        Tool("avifenc", { png, std::string(stem) + ".avif" });
        Tool("cjxl", { "--quiet", png, std::string(stem) + ".jxl" });
    }
    for (const char* name : { "g.webp", "g.heic", "g.avif", "g.jxl" }) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadFile(Path(name));
        TDeclaredSize size;
        ASSERT_TRUE(ModernDeclaredSize(file, size));
        EXPECT_EQ(size.Width, 301);
        EXPECT_EQ(size.Height, 203);
        // The picture twice at three bytes a pixel at least, beyond what
        // a picture of four pixels takes.
        const std::string small = "one" + std::string(name).substr(1);
        EXPECT_GE(StampMemory(NamedInput(Path(name).string()), {})
                - StampMemory(NamedInput(Path(small).string()), {}),
            6 * (301 * 203 - 4));
        const std::vector<uint8_t> cut(file.begin(), file.begin() + 8);
        EXPECT_FALSE(ModernDeclaredSize(cut, size));
    }
}
