/*
 * Builds small Photoshop files in memory, decodes them with DecodePsd and compares the pixels, the
 * pixel format or the error text. Raw joins colour planes into uncompressed image data, and Psd
 * puts that, or hand-packed bytes, behind a header and the sections that come before the image.
 * Two of those sections hold filler, so a reader has to step over them by their stated lengths.
 * Damaged input comes from passing odd values to the same builders or from altering a good file.
 */
#include "Bytes.h"
#include "platform/core/Exception.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace legacy_testing;

namespace
{

// A Photoshop file with the given header fields, colour mode data and the
// merged image data (compression word included).
std::vector<uint8_t> Psd(int mode, int depth, int channels, int width, int height,
    const std::vector<uint8_t>& image, const std::vector<uint8_t>& colourData = {}, int version = 1)
{
    Bytes b;
    // Height is written before width, the reverse of the parameter order. The header takes 26
    // bytes with the width at offsets 18 to 21, so a file cut to 20 bytes ends in the middle of
    // the width.
    b.str("8BPS").be16(version).zeros(6).be16(channels).be32(height).be32(width).be16(depth).be16(mode);
    // Empty colour data still writes its length, 0; the case of an indexed image without its
    // palette rests on that.
    b.be32(static_cast<uint32_t>(colourData.size())).raw(colourData);
    b.be32(4).str("junk"); // image resources
    // Both forms state a length of 2 and then hold two zero bytes. The 64-bit length is a high
    // word of 0 followed by a low word of 2.
    if (version == 2)
        b.be32(0).be32(2).zeros(2); // layers and masks, 64-bit length
    else
        b.be32(2).zeros(2);
    b.raw(image);
    return b.data;
}

// Raw image data: the planes one after the other.
std::vector<uint8_t> Raw(const std::vector<std::vector<uint8_t>>& planes)
{
    Bytes b;
    b.be16(0);
    for (const auto& p : planes)
        b.raw(p);
    return b.data;
}

} // namespace

TEST(Psd, ColourModesGiveTheirPixels)
{
    // 2 x 1 images; each row lists the expected colours of its two pixels.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        TPixelFormat format;
        TColor left, right;
    };
    // Three planes of 256 bytes, so entry 5 has its parts at 5, 261 and 517. Entry 0 stays all
    // zero and gives the black right pixel.
    std::vector<uint8_t> palette(768, 0);
    palette[5] = 10; // red of entry 5
    palette[256 + 5] = 20; // green
    palette[512 + 5] = 30; // blue
    // Each inner list is one channel's plane, left pixel first. A 16-bit sample takes two bytes,
    // high byte first, and the 1-bit image keeps both pixels in one byte, the left one in the top
    // bit.
    const Case cases[] = {
        { "rgb", Psd(3, 8, 3, 2, 1, Raw({ { 255, 0 }, { 0, 255 }, { 0, 7 } })), pf24bit, RGB(255, 0, 0),
            RGB(0, 255, 7) },
        { "rgb with its alpha", Psd(3, 8, 4, 2, 1, Raw({ { 1, 2 }, { 3, 4 }, { 5, 6 }, { 0, 200 } })),
            pf32bit, RGB(1, 3, 5), RGB(2, 4, 6) },
        { "rgb with two extra channels skipped",
            Psd(3, 8, 5, 2, 1, Raw({ { 1, 2 }, { 3, 4 }, { 5, 6 }, { 0, 200 }, { 9, 9 } })), pf24bit,
            RGB(1, 3, 5), RGB(2, 4, 6) },
        { "grey 16", Psd(1, 16, 1, 2, 1, Raw({ { 0xFF, 0xFF, 0x80, 0x00 } })), pf8bit, RGB(255, 255, 255),
            RGB(128, 128, 128) },
        // v * 255 / 65535 to the nearest: 0x00FF gives 0.99 (1, where v >> 8 and
        // truncation give 0), 0x807F gives 127.996 (128, truncation 127).
        { "grey 16 rounded", Psd(1, 16, 1, 2, 1, Raw({ { 0x00, 0xFF, 0x80, 0x7F } })), pf8bit, RGB(1, 1, 1),
            RGB(128, 128, 128) },
        { "indexed", Psd(2, 8, 1, 2, 1, Raw({ { 5, 0 } }), palette), pf8bit, RGB(10, 20, 30), RGB(0, 0, 0) },
        { "bitmap, 1 is black", Psd(0, 1, 1, 2, 1, Raw({ { 0x80 } })), pf1bit, RGB(0, 0, 0),
            RGB(255, 255, 255) },
        // Stored inverted: 255 is no ink. Full cyan gives (0, 255, 255); black ink gives black.
        { "cmyk", Psd(4, 8, 4, 2, 1, Raw({ { 0, 255 }, { 255, 255 }, { 255, 255 }, { 255, 0 } })), pf24bit,
            RGB(0, 255, 255), RGB(0, 0, 0) },
        { "lab white and black", Psd(9, 8, 3, 2, 1, Raw({ { 255, 0 }, { 128, 128 }, { 128, 128 } })), pf24bit,
            RGB(255, 255, 255), RGB(0, 0, 0) },
        { "duotone as grey", Psd(8, 8, 1, 2, 1, Raw({ { 9, 200 } })), pf8bit, RGB(9, 9, 9),
            RGB(200, 200, 200) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap bmp = DecodePsd(c.file);
        EXPECT_EQ(bmp.PixelFormat(), c.format);
        // Stops the test on a wrong width, before the second column is read.
        ASSERT_EQ(bmp.Width(), 2);
        EXPECT_EQ(At(bmp, 0, 0), c.left);
        EXPECT_EQ(At(bmp, 1, 0), c.right);
        // At four bytes a pixel the alphas are bytes 3 and 7. The left pixel has alpha 0 and still
        // keeps its colour 1, 3, 5, so colours are not multiplied by alpha.
        if (c.format == pf32bit) { // the fourth channel is the alpha
            EXPECT_EQ(bmp.ScanLine(0)[3], 0);
            EXPECT_EQ(bmp.ScanLine(0)[7], 200);
        }
    }
}

TEST(Psd, CompressedImagesMatchRaw)
{
    // Grey 4 x 2: rows {1,1,1,2} and {3,4,5,6}.
    Bytes rle;
    // The lengths of all rows come before the first packed row: FE 01 00 02 is 4 bytes and 03 03
    // 04 05 06 is 5. A control byte n below 128 means n + 1 literals, and 0xFE, which is -2, means
    // 1 + 2 = 3 repeats.
    rle.be16(1).be16(4).be16(5); // packed row lengths
    rle.u8(0xFE).u8(1).u8(0x00).u8(2); // three 1s, then one literal 2
    rle.u8(0x03).u8(3).u8(4).u8(5).u8(6); // four literals
    Bytes rle2; // version 2: 32-bit row lengths
    rle2.be16(1).be32(4).be32(5).raw({ 0xFE, 1, 0x00, 2, 0x03, 3, 4, 5, 6 });

    const std::vector<uint8_t> plain = { 1, 1, 1, 2, 3, 4, 5, 6 };
    auto zip = [&](bool predicted) {
        std::vector<uint8_t> in = plain;
        // Each row is turned into differences from the left neighbour, keeping its first pixel:
        // 3,4,5,6 becomes 3,1,1,1. Going from right to left matters, because each subtraction
        // needs the neighbour's original value.
        if (predicted)
            for (int r = 0; r < 2; ++r)
                for (int x = 3; x > 0; --x)
                    in[static_cast<size_t>(r * 4 + x)] = static_cast<uint8_t>(
                        in[static_cast<size_t>(r * 4 + x)] - in[static_cast<size_t>(r * 4 + x - 1)]);
        // The buffer starts at zlib's worst case; compress then sets n to the real size, and the
        // resize drops the unused tail.
        uLongf n = compressBound(static_cast<uLong>(in.size()));
        std::vector<uint8_t> out(n);
        compress(out.data(), &n, in.data(), static_cast<uLong>(in.size()));
        out.resize(n);
        Bytes b;
        b.be16(predicted ? 3 : 2).raw(out);
        return b.data;
    };
    const std::vector<std::vector<uint8_t>> files = { Psd(1, 8, 1, 4, 2, rle.data),
        Psd(1, 8, 1, 4, 2, rle2.data, {}, 2), Psd(1, 8, 1, 4, 2, zip(false)), Psd(1, 8, 1, 4, 2, zip(true)) };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const TBitmap bmp = DecodePsd(files[i]);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const int v = plain[static_cast<size_t>(y * 4 + x)];
                EXPECT_EQ(At(bmp, x, y), RGB(v, v, v)) << x << "," << y;
            }
    }
}

TEST(Psd, DamagedFilesRaiseClearErrors)
{
    const std::vector<uint8_t> good = Psd(3, 8, 3, 2, 1, Raw({ { 1, 2 }, { 3, 4 }, { 5, 6 } }));
    // This length runs past the file and counts as truncation, while the next two rows lie wholly
    // inside the file and fail only when unpacked.
    std::vector<uint8_t> badRow = Psd(1, 8, 1, 4, 1, { 0, 1, 0, 50, 0xFD, 1 }); // a 50-byte row in 2 bytes
    std::vector<uint8_t> longLiteral
        = Psd(1, 8, 1, 4, 1, { 0, 1, 0, 2, 0x7F, 1 }); // 128 literals in a 2-byte row
    std::vector<uint8_t> shortRle = Psd(1, 8, 1, 4, 1, { 0, 1, 0, 2, 0xFE, 1 }); // gives 3 of 4 pixels
    std::vector<uint8_t> badSignature = good;
    badSignature[0] = 'X';
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    const Case cases[] = {
        { "truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 1),
            "Photoshop image is not valid: the file is truncated" },
        { "truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20),
            "Photoshop image is not valid: the file is truncated" },
        { "signature", badSignature, "Photoshop image is not valid: no Photoshop signature" },
        { "row length past the data", badRow, "Photoshop image is not valid: the file is truncated" },
        { "literal past the row", longLiteral,
            "Photoshop image is not valid: a compressed row is too short" },
        { "row runs short", shortRle, "Photoshop image is not valid: a compressed row is too short" },
        { "mode", Psd(5, 8, 1, 1, 1, Raw({ { 0 } })),
            "Photoshop image is not valid: unsupported colour mode" },
        { "channels", Psd(3, 8, 2, 1, 1, Raw({ { 0 }, { 0 } })),
            "Photoshop image is not valid: too few channels for the colour mode" },
        { "indexed without palette", Psd(2, 8, 1, 1, 1, Raw({ { 0 } })),
            "Photoshop image is not valid: indexed image without its palette" },
    };
    for (const Case& c : cases) {
        try {
            DecodePsd(c.file);
            ADD_FAILURE() << c.name;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, c.message) << c.name;
        }
    }
}

TEST(Psd, HugeDeclaredSizeFailsBeforeAllocating)
{
    // 300000 x 300000 (a valid version 2 size) with almost no data.
    try {
        // The image data is just the compression word, so a decoder that read pixels first would
        // report truncation. Expecting the size message pins the order: the size is checked before
        // the data is read.
        DecodePsd(Psd(3, 8, 3, 300000, 300000, Raw({}), {}, 2));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Image is too large (300000 x 300000)");
    }
}
