// PNG decoding and encoding against the world: files of every colour type
// and depth made by Pillow and ImageMagick decode to the samples
// ImageMagick reads from them (8-bit pictures keep each sample's high
// byte); damaged image data fails; what we write, Pillow reads back exact.
#include "CliTestSupport.h"

#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/files/Encoders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <string>

using namespace cli_testing;
using testing_support::TempDir;

namespace
{

// Makes the files, and beside each good one NAME.rgba: ImageMagick's
// 16-bit RGBA samples, high byte first.
const char* const kMake = R"(
import random, struct, subprocess, zlib
from PIL import Image
random.seed(5)
W, H = 67, 41
def chunks(data):
    p, out = 8, []
    while p < len(data):
        n = struct.unpack('>I', data[p:p+4])[0]
        out.append((data[p+4:p+8], data[p+8:p+8+n])); p += 12 + n
    return out
def build(cs):
    b = b'\x89PNG\r\n\x1a\n'
    for t, d in cs:
        b += struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    return b
smooth = bytes(((x * 3 + y * 5 + random.randrange(9)) % 256) for y in range(H) for x in range(W) for c in range(4))
rgba = Image.frombytes('RGBA', (W, H), smooth)
rgba.save('rgba8.png'); rgba.convert('RGB').save('rgb8.png'); rgba.convert('L').save('l8.png')
rgba.convert('LA').save('la8.png')
p = rgba.convert('RGB').quantize(200); p.save('p8.png'); p.save('ptrns.png', transparency=3)
# Pillow writes its image data in several IDAT chunks.
Image.frombytes('RGB', (400, 300), bytes(random.randrange(256) for _ in range(360000))).save('many.png')
g = Image.new('I;16', (W, H)); g.putdata([(x * 977 + y * 1543) % 65536 for y in range(H) for x in range(W)]); g.save('l16.png')
im = ['convert', '-size', f'{W}x{H}', 'gradient:#102030-#f0e0d0', '-seed', '7', '-attenuate', '0.4', '+noise', 'Gaussian', '-depth', '16']
subprocess.run(im + ['PNG48:rgb16.png'], check=True)
subprocess.run(im + ['-alpha', 'on', '-channel', 'A', '-fx', 'i/w', '+channel', 'PNG64:rgba16.png'], check=True)
subprocess.run(im + ['-colorspace', 'gray', '-alpha', 'on', '-channel', 'A', '-fx', 'j/h', '+channel', '-type', 'GrayscaleAlpha', 'la16.png'], check=True)
subprocess.run(im + ['-interlace', 'PNG', 'PNG48:interlaced16.png'], check=True)
subprocess.run(['convert', 'rgb8.png', '-interlace', 'PNG', 'interlaced8.png'], check=True)
for name in ['rgba8', 'rgb8', 'l8', 'la8', 'p8', 'ptrns', 'many', 'l16', 'rgb16', 'rgba16', 'la16', 'interlaced16', 'interlaced8']:
    subprocess.run(['convert', name + '.png', '-depth', '16', '-endian', 'MSB', 'rgba:' + name + '.rgba'], check=True)
# Damaged copies of the 16-bit RGB file (one IDAT): its CRC, its Adler-32, its end.
data = open('rgb16.png', 'rb').read()
cs = chunks(data)
i = [k for k, (t, d) in enumerate(cs) if t == b'IDAT']
assert len(i) == 1
i = i[0]
at = data.index(b'IDAT') + 4
bad = bytearray(data); bad[at + len(cs[i][1]) + 3] ^= 1; open('badcrc.png', 'wb').write(bad)
z = bytearray(cs[i][1]); z[-1] ^= 1
open('badadler.png', 'wb').write(build(cs[:i] + [(b'IDAT', bytes(z))] + cs[i+1:]))
open('truncated.png', 'wb').write(data[:at + len(cs[i][1]) // 2])
)";

// Reads one expected sample from a NAME.rgba file. Pixels run row by row, four channels each (0
// red to 3 alpha), two bytes a channel. Pixel 2, channel 1 lies at (2 * 4 + 1) * 2 = 18, so bytes
// 18 and 19 are joined, high byte first. Nothing here checks bounds: the caller compares the
// file's size with the picture's first.
uint16_t sampleAt(const std::vector<uint8_t>& rgba, size_t pixel, int channel)
{
    const size_t at = (pixel * 4 + static_cast<size_t>(channel)) * 2;
    return static_cast<uint16_t>(rgba[at] << 8 | rgba[at + 1]);
}

} // namespace

TEST(PngCodec, DecodesWhatImageMagickReads)
{
    TempDir dir;
    // The script runs its converters with check=True, so a tool that fails ends it with a non-zero
    // code and the test stops here, before it compares files that were not made.
    ASSERT_EQ(RunTool("/usr/bin/python3", { "-c", kMake }, dir.Path()).ExitCode, 0);
    struct Case {
        const char* name;
        bool deep; // 16 bits a sample: also read at full depth
        // Whether the decoded bitmap must be pf32bit. Transparency in a palette counts too: ptrns
        // expects alpha, p8 does not.
        bool alpha;
    };
    const Case cases[] = { { "rgba8", false, true }, { "rgb8", false, false }, { "l8", false, false },
        { "la8", false, true }, { "p8", false, false }, { "ptrns", false, true }, { "many", false, false },
        { "l16", true, false }, { "rgb16", true, false }, { "rgba16", true, true }, { "la16", true, true },
        { "interlaced16", true, false }, { "interlaced8", false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = ReadFile(dir.Path() / (std::string(c.name) + ".png"));
        const std::vector<uint8_t> want = ReadFile(dir.Path() / (std::string(c.name) + ".rgba"));
        const TBitmap bitmap = DecodePng(file);
        const size_t width = static_cast<size_t>(bitmap.Width());
        // Eight bytes a pixel: a 67 x 41 picture needs 21976. This has to stop the test on a
        // mismatch, because sampleAt would otherwise index past the end of the vector.
        ASSERT_EQ(want.size(), width * static_cast<size_t>(bitmap.Height()) * 8);
        EXPECT_EQ(bitmap.PixelFormat() == pf32bit, c.alpha);
        // Mismatches are counted and checked once per file, so a bad decode gives one failure, not
        // one for each pixel.
        int wrong = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const size_t i = static_cast<size_t>(y) * width + static_cast<size_t>(x);
                const TColor got = bitmap.GetPixel(x, y);
                const int r = GetRValue(got), g = GetGValue(got), b = GetBValue(got);
                // Only a pf32bit row has a fourth byte to read. For the other bitmaps 255 stands
                // in, which also demands that ImageMagick found the file opaque.
                const int a = c.alpha ? bitmap.ScanLine(y)[x * 4 + 3] : 255;
                // The shift binds tighter than the comparison, so the high byte alone is compared:
                // 0x12FF must give 0x12, where rounding to 8 bits would give 0x13. A pixel adds at
                // most one, however many channels differ.
                wrong += r != sampleAt(want, i, 0) >> 8 || g != sampleAt(want, i, 1) >> 8
                    || b != sampleAt(want, i, 2) >> 8 || a != sampleAt(want, i, 3) >> 8;
            }
        EXPECT_EQ(wrong, 0);
        if (!c.deep)
            continue;
        const QImage deep = DecodeDeepPng(file);
        // Both formats keep four 16-bit samples a pixel, which the cast and the loop over four
        // channels below rely on. In RGBX64 the fourth sample is opaque filler, and it is compared
        // with ImageMagick's alpha as well.
        ASSERT_EQ(deep.format(), c.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        wrong = 0;
        for (int y = 0; y < deep.height(); ++y) {
            // Samples are in the machine's own byte order here, while sampleAt builds its value
            // from the file's bytes, so the comparison holds on either kind of machine.
            const auto* row = reinterpret_cast<const uint16_t*>(deep.constScanLine(y));
            for (size_t x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    wrong += row[x * 4 + static_cast<size_t>(ch)]
                        != sampleAt(want, static_cast<size_t>(y) * width + x, ch);
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PngCodec, DamagedImageDataFails)
{
    TempDir dir;
    ASSERT_EQ(RunTool("/usr/bin/python3", { "-c", kMake }, dir.Path()).ExitCode, 0);
    // Each copy is caught at a different stage. badcrc changes only the stored chunk checksum.
    // badadler changes the last byte of the zlib stream but gets a fresh chunk CRC, so only
    // inflating it can notice. truncated ends halfway through the image data.
    const std::pair<const char*, const char*> cases[]
        = { { "badcrc", "PNG image is not valid: IDAT: CRC error" },
              { "badadler", "PNG image is not valid: IDAT: incorrect data check" },
              { "truncated", "PNG image is not valid: the file is truncated" } };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadFile(dir.Path() / (std::string(name) + ".png"));
        // Both decoders must refuse the file with the same message.
        for (const bool deep : { false, true }) {
            try {
                if (deep)
                    DecodeDeepPng(file);
                else
                    DecodePng(file);
                ADD_FAILURE() << "decoded";
            } catch (const EInvalidGraphic& e) {
                // An exception of another type is not caught here; it leaves the test body and
                // GoogleTest reports it as a failure.
                EXPECT_EQ(e.Message, message);
            }
        }
    }
}

// Both ways of deflating: in one call, and streamed for a picture whose
// filtered rows pass 32 MiB; with and without alpha, an odd width.
TEST(PngCodec, WrittenFilesReadBackExactInPillow)
{
    TempDir dir;
    // A PNG row has one filter byte before its pixels. At 2897 x 2897, RGBA makes 2897 * (4 * 2897
    // + 1) = 33573333 bytes, just over 32 MiB (33554432), while RGB makes 25180724 and stays
    // below. At 301 wide an RGB row is 903 bytes, no multiple of four, so row padding copied into
    // the file would show.
    const std::pair<int, int> sizes[] = { { 301, 77 }, { 2897, 2897 } };
    for (const auto& [width, height] : sizes)
        for (const TPixelFormat format : { pf24bit, pf32bit }) {
            SCOPED_TRACE(std::to_string(width) + (format == pf32bit ? " RGBA" : " RGB"));
            TBitmap bitmap;
            bitmap.SetPixelFormat(format);
            bitmap.SetSize(width, height);
            const int channels = format == pf32bit ? 4 : 3;
            std::vector<uint8_t> raw; // red, green, blue (alpha), as Pillow gives them
            raw.reserve(
                static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels));
            for (int y = 0; y < height; ++y) {
                uint8_t* row = bitmap.ScanLine(y);
                for (int x = 0; x < width; ++x) {
                    // The casts keep the low eight bits, so negative values wrap: x = 10, y = 1
                    // gives 71, 249 (from -7), 1 and 11. Each channel has its own formula, so
                    // swapped channels cannot pass.
                    const uint8_t v[4] = { static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3 - x),
                        static_cast<uint8_t>((x * y) >> 3), static_cast<uint8_t>(x ^ y) };
                    uint8_t* p = row + x * channels;
                    // The bitmap's rows hold blue first, the raw copy red first: the same pixel is
                    // stored as 1, 249, 71, 11 here and appended as 71, 249, 1, 11 below.
                    p[0] = v[2];
                    p[1] = v[1];
                    p[2] = v[0];
                    if (channels == 4)
                        p[3] = v[3];
                    // Ending at v + channels leaves the alpha value out for RGB.
                    raw.insert(raw.end(), v, v + channels);
                }
            }
            WriteFile(dir.Path() / "out.png", EncodeImage(bitmap, TOutputFormat::Png));
            WriteFile(dir.Path() / "want.raw", raw);
            const TRun check = RunTool("/usr/bin/python3",
                { "-c",
                    "from PIL import Image\n"
                    "im = Image.open('out.png'); im.load()\n"
                    "print(im.mode, im.tobytes() == open('want.raw', 'rb').read())" },
                dir.Path());
            // The mode is compared too, so an opaque picture written with an alpha channel fails.
            // If Pillow raises an error nothing is printed, and its message appears through
            // check.Err.
            EXPECT_EQ(check.Out, std::string(format == pf32bit ? "RGBA" : "RGB") + " True\n") << check.Err;
        }
}
