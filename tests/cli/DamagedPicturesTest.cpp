// Damaged and hostile pictures, each made by a few byte edits in the test:
// refused with the reader's words within a small address space, before a
// buffer of the size they declare is taken, and a file stamped in place is
// left as it was. JPEG goes both ways it is stamped: block by block (JPEG
// to JPEG) and decoded whole (--quality, other output types).
#include "CliTestSupport.h"

#include "platform/core/Exception.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/FileTypes.h"
#include "platform/imageformats/files/JpegBlocks.h"
#include "platform/imageformats/files/PictureFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::PatternBitmap;
using testing_support::TempDir;

namespace
{

// Far below the 0.8 to 2 GB the faults took; the program itself needs about 100 MB.
constexpr int64_t kAddressSpace = int64_t { 256 } << 20;

// Files made from Pillow's JPEGs by a few byte edits.
constexpr const char* kMakeJpegs = R"(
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

// Little-endian TIFFs of one directory, their strips given as (offset in
// the data, byte count).
constexpr const char* kMakeTiffs = R"(
import struct, zlib
def tiff(size, bits, samples, photometric, compression, rows, strips, data):
    n = len(strips)
    body = bytearray(b'II*\0\0\0\0\0') + data
    offsets = len(body); body += struct.pack('<%dI' % n, *[8 + o for o, c in strips])
    counts = len(body); body += struct.pack('<%dI' % n, *[c for o, c in strips])
    depths = len(body); body += struct.pack('<%dH' % samples, *[bits] * samples)
    entries = [(256, 4, 1, size), (257, 4, 1, size), (258, 3, samples, bits if samples == 1 else depths),
               (259, 3, 1, compression), (262, 3, 1, photometric), (273, 4, n, offsets if n > 1 else 8),
               (277, 3, 1, samples), (278, 4, 1, rows), (279, 4, n, counts if n > 1 else strips[0][1])]
    body[4:8] = struct.pack('<I', len(body))
    body += struct.pack('<H', len(entries))
    for tag, kind, count, value in entries:
        body += struct.pack('<HHII', tag, kind, count, value)
    open(name, 'wb').write(body + b'\0\0\0\0')
for name, bits in (('rgb8.tif', 8), ('rgb16.tif', 16)):
    tiff(16384, bits, 3, 2, 1, 16384, [(0, 16)], bytes(16))  # 16 bytes of a declared 0.8 / 1.6 GB
# 256 strips of 64 rows, all the same 1 KB of deflated zeros: 256 MB decoded from 3 KB
one = zlib.compress(bytes(16384 * 64), 9)
name = 'shared.tif'
tiff(16384, 8, 1, 1, 8, 64, [(0, len(one))] * 256, one)
)";

// Small PNGs of 8 and 16 bits carrying 40 zTXt chunks of 8 KB, each of
// which inflates to 7.9 MB.
constexpr const char* kMakePngs = R"(
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
text = chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'a' * 7900000, 9)) * 40
for depth in (8, 16):
    row = b'\0' + bytes(64 * 3 * depth // 8)
    head = chunk(b'IHDR', struct.pack('>IIBBBBB', 64, 64, depth, 2, 0, 0, 0))
    data = chunk(b'IDAT', zlib.compress(row * 64)) + chunk(b'IEND', b'')
    open('text%d.png' % depth, 'wb').write(b'\x89PNG\r\n\x1a\n' + head + text + data)
)";

// Ordinary PNGs from Pillow: a long compressed comment beside a small XMP
// packet, and an XMP packet of 10 MB.
constexpr const char* kMakeMetadataPngs = R"(
from PIL import Image, PngImagePlugin
xmp = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
       '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about=""'
       ' xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:subject><rdf:Bag>%s</rdf:Bag></dc:subject>'
       '</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'lorem ipsum ' * 30000, zip=True)
info.add_itxt('XML:com.adobe.xmp', xmp % '<rdf:li>small</rdf:li>')
Image.new('RGB', (64, 64), 'white').save('comment.png', pnginfo=info)
info = PngImagePlugin.PngInfo()
info.add_itxt('XML:com.adobe.xmp', xmp % ('<rdf:li>w</rdf:li>' * 600000))
Image.new('RGB', (64, 64), 'white').save('xmp.png', pnginfo=info)
)";

// A folder with an empty options file and the files a Python script makes.
class DamagedPictures : public testing::Test
{
protected:
    void Make(const char* script)
    {
        WriteFile(dir.Path() / "empty.ini", {});
        const TRun made = RunTool("/usr/bin/python3", { "-c", script }, dir.Path());
        ASSERT_EQ(made.ExitCode, 0) << made.Err;
    }
    // Stamps the file with the empty options, its peak memory kept in PeakKiB.
    TRun Stamp(std::vector<std::string> args, const std::string& file, int64_t addressSpace = kAddressSpace)
    {
        args.insert(args.end(), { "--options", "empty.ini", "--no-progress", file });
        return RunCliWithin(args, dir.Path(), addressSpace, &PeakKiB);
    }

    TempDir dir;
    int64_t PeakKiB = 0;
};

} // namespace

TEST_F(DamagedPictures, JpegRefusedWithTheReadersWordsOnEveryPath)
{
    Make(kMakeJpegs);
    const struct {
        std::string file, why;
    } cases[] = {
        { "declared.jpg", "the file is too short for the size it declares" },
        { "scans.jpg", "too many scans" },
        { "cut.jpg", "the file is truncated" },
        { "marker.jpg", "Corrupt JPEG data: premature end of data segment" },
    };
    const std::vector<std::vector<std::string>> paths = {
        { "stamp", "--in-place", "--force" }, // block by block
        { "stamp", "--in-place", "--force", "--quality", "90" }, // decoded whole
        { "stamp", "-o", "out", "--format", "png" },
    };
    for (const auto& c : cases)
        for (const auto& path : paths) {
            SCOPED_TRACE(c.file + " " + path.back());
            const std::vector<uint8_t> before = ReadFile(dir.Path() / c.file);
            const TRun run = Stamp(path, c.file);
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Err, "vellumstamp: " + c.file + ": JPEG image is not valid: " + c.why + "\n");
            EXPECT_EQ(ReadFile(dir.Path() / c.file), before);
        }
    EXPECT_TRUE(!fs::exists(dir.Path() / "out") || fs::is_empty(dir.Path() / "out"));
    // The file they were cut from is sound, and stamped block by block in the same space.
    const TRun sound = Stamp({ "stamp", "-o", "out" }, "whole.jpg");
    EXPECT_EQ(sound.ExitCode, 0) << sound.Err;
}

// Asked to, a JPEG whose data ends early or is corrupt is stamped as libjpeg
// reads it, on every path, with a warning; files that would cost far more
// than they hold are refused still.
TEST_F(DamagedPictures, JpegAcceptedWhenAskedWithAWarning)
{
    Make(kMakeJpegs);
    const struct {
        std::string file, why;
    } accepted[] = {
        { "cut.jpg", "the file is truncated" },
        { "marker.jpg", "Corrupt JPEG data: premature end of data segment" },
    };
    const std::vector<std::vector<std::string>> paths = {
        { "stamp", "--accept-damaged", "-o", "blocks" },
        { "stamp", "--accept-damaged", "--quality", "90", "-o", "whole" },
        { "stamp", "--accept-damaged", "--format", "png", "-o", "png" },
    };
    for (const auto& c : accepted)
        for (const auto& path : paths) {
            SCOPED_TRACE(c.file + " " + path.back());
            const TRun run = Stamp(path, c.file);
            EXPECT_EQ(run.ExitCode, 0);
            const std::string warning = "vellumstamp: " + c.file + ": warning: the picture is damaged ("
                + c.why + "); stamped as it could be read\n";
            EXPECT_TRUE(run.Err.ends_with(warning)) << run.Err;
            // The output is whole: Pillow decodes it to its 320 x 240 pixels.
            const std::string out = path.back() + "/" + c.file.substr(0, c.file.size() - 4)
                + (path.back() == "png" ? ".png" : ".jpg");
            const TRun check = RunTool("/usr/bin/python3",
                { "-c",
                    "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load(); "
                    "print(im.size)",
                    out },
                dir.Path());
            EXPECT_EQ(check.Out, "(320, 240)\n") << check.Err;
        }
    for (const std::string file : { "declared.jpg", "scans.jpg" }) {
        const TRun run = Stamp({ "stamp", "--accept-damaged", "-o", "refused" }, file);
        EXPECT_EQ(run.ExitCode, 1) << file;
    }
}

TEST_F(DamagedPictures, TiffStripsMustHoldTheDeclaredPicture)
{
    Make(kMakeTiffs);
    const struct {
        std::string file, why;
    } cases[] = {
        { "rgb8.tif", "the image data lies past the end of the file" },
        { "rgb16.tif", "the image data lies past the end of the file" },
        { "shared.tif", "the file holds too little data for the size it declares" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TRun run = Stamp({ "stamp", "-o", "out" }, c.file);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, "vellumstamp: " + c.file + ": TIFF image is not valid: " + c.why + "\n");
    }
}

// Pictures whose strips share nothing and whose data is all there read as
// before, compressed far beyond what real photos are (a blank page).
TEST_F(DamagedPictures, BlankCompressedTiffsStillRead)
{
    WriteFile(dir.Path() / "empty.ini", {});
    for (const std::string depth : { "8", "16" }) {
        SCOPED_TRACE(depth);
        const std::string name = "blank" + depth + ".tif";
        ASSERT_EQ(RunTool("/usr/bin/convert",
                      { "-size", "5000x4000", "xc:white", "-type", "TrueColor", "-depth", depth, "-compress",
                          "zip", name },
                      dir.Path())
                      .ExitCode,
            0);
        // 120 MB decoded at 16 bits, twice in memory while it is stamped.
        const TRun run = Stamp({ "stamp", "-o", "out" }, name, int64_t { 1 } << 30);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        const TRun size = RunTool("/usr/bin/identify", { "-format", "%w %h %z", "out/" + name }, dir.Path());
        EXPECT_EQ(size.Out, "5000 4000 " + depth);
    }
}

// Text chunks are never inflated to read the picture, whatever its depth.
TEST_F(DamagedPictures, PngTextIsNotInflated)
{
    Make(kMakePngs);
    for (const std::string file : { "text8.png", "text16.png" }) {
        SCOPED_TRACE(file);
        const TRun run = Stamp({ "stamp", "--strip", "-o", "out" }, file);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        // libpng drops a text it has no memory for, so the limit alone would not show it.
        EXPECT_LT(PeakKiB, 100 * 1024);
        const TRun size = RunTool("/usr/bin/identify", { "-format", "%w %h %z", "out/" + file }, dir.Path());
        EXPECT_EQ(size.Out, "64 64 " + file.substr(4, file.size() - 8));
    }
}

// A 16-bit PNG of 20 million pixels (beyond Qt's reader's default limit)
// is stamped at 16 bits: ImageMagick finds it changed only under the mark.
TEST_F(DamagedPictures, LargeDeepPngIsStamped)
{
    WriteFile(dir.Path() / "empty.ini", {});
    ASSERT_EQ(RunTool("/usr/bin/convert",
                  { "-size", "5000x4000", "gradient:red-blue", "-depth", "16", "deep.png" }, dir.Path())
                  .ExitCode,
        0);
    // The picture at 8 bytes a pixel, a copy turned upright, and the encoder's rows.
    const TRun run = Stamp({ "stamp", "-o", "out" }, "deep.png", int64_t { 1 } << 30);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(RunTool("/usr/bin/identify", { "-format", "%w %h %z", "out/deep.png" }, dir.Path()).Out,
        "5000 4000 16");
    const TRun changed
        = RunTool("/usr/bin/compare", { "-metric", "AE", "deep.png", "out/deep.png", "null:" }, dir.Path());
    const long pixels = std::stol(changed.Err);
    EXPECT_GT(pixels, 0);
    EXPECT_LT(pixels, 5000 * 4000 / 100);
}

// Metadata the metadata library cannot take is named and left out; the
// picture and the rest of its metadata go through (read back by Pillow).
TEST_F(DamagedPictures, UnreadableMetadataIsLeftOutWithANote)
{
    Make(kMakeMetadataPngs);
    const TRun comment = Stamp({ "stamp", "-o", "out" }, "comment.png");
    EXPECT_EQ(comment.ExitCode, 0) << comment.Err;
    EXPECT_NE(
        comment.Err.find("vellumstamp: comment.png: metadata: the PNG text \"Comment\" goes only into PNG "
                         "output: its compressed text is too long for the metadata library\n"),
        std::string::npos)
        << comment.Err;
    const TRun text = RunTool("/usr/bin/python3",
        { "-c",
            "from PIL import Image; t = Image.open('out/comment.png').text; "
            "print(t['Comment'] == 'lorem ipsum ' * 30000, 'small' in t['XML:com.adobe.xmp'])" },
        dir.Path());
    EXPECT_EQ(text.Out, "True True\n") << text.Err;

    const TRun xmp = Stamp({ "stamp", "-o", "out" }, "xmp.png");
    EXPECT_EQ(xmp.ExitCode, 0) << xmp.Err;
    EXPECT_NE(
        xmp.Err.find("vellumstamp: xmp.png: metadata: the PNG text \"XML:com.adobe.xmp\" is left out: the "
                     "XMP packet is larger than 8 MB\n"),
        std::string::npos)
        << xmp.Err;
    EXPECT_LT(PeakKiB, 150 * 1024);
}

// A file shortened while it is read shows zeros where its end was: those
// bytes are refused once stamped block by block, whatever libjpeg made of
// them, as they are once decoded.
TEST(ShrunkSource, RefusedAfterTheBlockStamp)
{
    TempDir dir;
    const fs::path path = dir.Path() / "photo.jpg";
    WriteFile(path, EncodeImage(PatternBitmap(600, 400), TOutputFormat::Jpeg, 95));
    ASSERT_GT(fs::file_size(path), 3 * 4096u);
    TSourceFile source = OpenSource(NamedInput(path.string()), {}, false);
    CheckSourceWhole(source); // whole so far
    fs::resize_file(path, 4096);
    TPartStamp stamp;
    stamp.Reach = [](int width, int height) { return TPictureRect { 0, 0, width, height }; };
    stamp.Draw = [](TBitmap&, int, int, int, int) {};
    try {
        StampJpegBlocks(source.Bytes, 1, false, stamp);
    } catch (const Exception&) {
    }
    try {
        CheckSourceWhole(source);
        ADD_FAILURE() << "the shortened file was taken";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, "File changed while it was read: \"" + path.string() + "\"");
    }
}

// PostScript without a bounding box has no size of its own: refused, where
// Ghostscript alone would give a blank default page.
TEST_F(DamagedPictures, EpsWithoutBoundingBoxIsRefused)
{
    const std::string drawing = "0 0 moveto 20 10 lineto stroke\nshowpage\n";
    auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    WriteFile(dir.Path() / "empty.ini", {});
    WriteFile(dir.Path() / "nobox.eps", text("%!PS-Adobe-3.0 EPSF-3.0\n" + drawing));
    WriteFile(dir.Path() / "quoted.eps",
        text("%!PS-Adobe-3.0 EPSF-3.0\n% see %%BoundingBox: 0 0 20 10\n" + drawing));
    WriteFile(dir.Path() / "box.eps", text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n" + drawing));
    const std::string why = ": Encapsulated PostScript file is not valid: the file has no %%BoundingBox "
                            "comment, so the picture's "
                            "size is unknown\n";
    for (const std::string file : { "nobox.eps", "quoted.eps" }) {
        SCOPED_TRACE(file);
        const TRun stamped = Stamp({ "stamp", "-o", "out" }, file);
        EXPECT_EQ(stamped.ExitCode, 1);
        EXPECT_EQ(stamped.Err, "vellumstamp: " + file + why);
        const TRun converted = RunCli({ "convert", file, "page.png" }, dir.Path());
        EXPECT_EQ(converted.ExitCode, 1);
        EXPECT_EQ(converted.Err, "vellumstamp: " + file + why);
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "page.png"));
    // With its box the drawing is read at its size (Pillow measures the output).
    ASSERT_EQ(RunCli({ "convert", "box.eps", "box.png" }, dir.Path()).ExitCode, 0);
    const TRun size = RunTool(
        "/usr/bin/python3", { "-c", "from PIL import Image\nprint(Image.open('box.png').size)" }, dir.Path());
    EXPECT_EQ(size.Out, "(20, 10)\n") << size.Err;
}

// Metadata that only annotates a picture never fails it: a valid 14-byte
// Dr. Halo file, which the metadata library takes for a damaged file of
// another type, is converted and stamped with a warning.
TEST_F(DamagedPictures, MetadataExtraToThePictureNeverFailsIt)
{
    // 2 x 1: one row of two literal pixels, 5 and 7 on the grey ramp.
    WriteFile(dir.Path() / "empty.ini", {});
    WriteFile(dir.Path() / "tiny.cut", { 2, 0, 1, 0, 0, 0, 6, 0, 2, 5, 7, 0, 0, 0 });
    const std::string warning = "vellumstamp: tiny.cut: metadata: corrupted image metadata (left out)\n";
    const TRun converted = RunCli({ "convert", "tiny.cut", "tiny.png" }, dir.Path());
    EXPECT_EQ(converted.ExitCode, 0);
    EXPECT_EQ(converted.Err, warning);
    const TRun pixels = RunTool("/usr/bin/python3",
        { "-c", "from PIL import Image\nprint(list(Image.open('tiny.png').convert('RGB').getdata()))" },
        dir.Path());
    EXPECT_EQ(pixels.Out, "[(5, 5, 5), (7, 7, 7)]\n") << pixels.Err;
    const TRun stamped = Stamp({ "stamp", "-o", "out" }, "tiny.cut");
    EXPECT_EQ(stamped.ExitCode, 0) << stamped.Err;
    EXPECT_NE(stamped.Err.find(warning), std::string::npos) << stamped.Err;
}
