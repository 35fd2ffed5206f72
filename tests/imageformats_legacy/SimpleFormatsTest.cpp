// Dr. Halo, Autodesk Animator, Wavefront RLA and Kodak Photo CD.
#include "Bytes.h"
#include "platform/core/Exception.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace legacy_testing;

namespace
{

void expectFailure(
    const std::vector<uint8_t>& file, TBitmap (*decode)(std::span<const uint8_t>), const char* message)
{
    try {
        decode(file);
        ADD_FAILURE() << "no error for: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, message);
    }
}

// --- Dr. Halo ---

// 4 x 2: row 0 a run of three 7s and a literal 9; row 1 literals 1, 2, 3, 4.
std::vector<uint8_t> Cut()
{
    Bytes b;
    b.le16(4).le16(2).le16(0);
    b.le16(5).raw({ 0x83, 7, 0x01, 9, 0x00 });
    b.le16(6).raw({ 0x04, 1, 2, 3, 4, 0x00 });
    return b.data;
}

// A palette file with `entries` colours, each (i, 2i, 3i) on a 0..max scale.
std::vector<uint8_t> Pal(int entries, int max)
{
    Bytes b;
    b.str("AH")
        .le16(0x100)
        .le16(0)
        .u8(10)
        .u8(0)
        .le16(0)
        .le16(0)
        .le16(entries - 1)
        .le16(max)
        .le16(max)
        .le16(max);
    b.zeros(40 - b.size());
    for (int i = 0; i < entries; ++i) {
        if (b.size() % 512 + 6 > 512) // entries never straddle a 512-byte record
            b.zeros(512 - b.size() % 512);
        b.le16(i % (max + 1)).le16((2 * i) % (max + 1)).le16((3 * i) % (max + 1));
    }
    return b.data;
}

} // namespace

TEST(DrHalo, RowsAndGreyRampWithoutPalette)
{
    const TBitmap bmp = DecodeCut(Cut(), {});
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    const int want[2][4] = { { 7, 7, 7, 9 }, { 1, 2, 3, 4 } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(bmp, x, y), RGB(want[y][x], want[y][x], want[y][x]));
}

TEST(DrHalo, PaletteFileBesideItIsScaled)
{
    testing_support::TempDir dir;
    const std::string cut = dir.File("pic.cut");
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(Cut().data()), static_cast<std::streamsize>(Cut().size()));
    const std::vector<uint8_t> pal = Pal(256, 255);
    std::ofstream(dir.File("pic.PAL"), std::ios::binary)
        .write(reinterpret_cast<const char*>(pal.data()), static_cast<std::streamsize>(pal.size()));

    const std::vector<uint8_t> found = FindHaloPalette(cut);
    ASSERT_EQ(found, pal);
    TBitmap bmp = DecodeCut(Cut(), found);
    // Entry 9 sits past the first 512-byte record boundary only for later
    // entries; entry 100 checks the skip.
    EXPECT_EQ(At(bmp, 3, 0), RGB(9, 18, 27));
    EXPECT_EQ(bmp.ColorTable()[100], (TRGBQuad { 44, 200, 100, 0 })); // (100, 200, 300 % 256)
    // The last entry ends the file: (255, 510 % 256, 765 % 256).
    EXPECT_EQ(bmp.ColorTable()[255], (TRGBQuad { 253, 254, 255, 0 }));

    // A 6-bit (0..63) palette is brought to 0..255.
    bmp = DecodeCut(Cut(), Pal(16, 63));
    EXPECT_EQ(At(bmp, 3, 0), RGB(36, 73, 109));
    // Its last entry, (15, 30, 45) of 63, is read too; past it the table is black.
    EXPECT_EQ(bmp.ColorTable()[15], (TRGBQuad { 182, 121, 61, 0 }));
    EXPECT_EQ(bmp.ColorTable()[16], (TRGBQuad { 0, 0, 0, 0 }));
    // Something that is not a palette is ignored.
    bmp = DecodeCut(Cut(), std::vector<uint8_t>(100, 1));
    EXPECT_EQ(At(bmp, 3, 0), RGB(9, 9, 9));
}

TEST(DrHalo, DamagedRowsFail)
{
    std::vector<uint8_t> file = Cut();
    file[6] = 50; // first row's byte count past the end
    expectFailure(
        file, [](std::span<const uint8_t> d) { return DecodeCut(d, {}); },
        "Dr. Halo image is not valid: the file is truncated");
    Bytes literal;
    literal.le16(4).le16(1).le16(0).le16(2).raw({ 0x05, 1 }); // five literals promised, one there
    expectFailure(
        literal.data, [](std::span<const uint8_t> d) { return DecodeCut(d, {}); },
        "Dr. Halo image is not valid: a run ends early");
    const std::vector<uint8_t> whole = Cut();
    expectFailure(
        std::vector<uint8_t>(whole.begin(), whole.end() - 2),
        [](std::span<const uint8_t> d) { return DecodeCut(d, {}); },
        "Dr. Halo image is not valid: the file is truncated");
}

// --- Autodesk Animator ---

TEST(Autodesk, AnimatorPictureWithVgaPalette)
{
    Bytes b;
    b.le16(0x9119).le16(3).le16(2).le16(0).le16(0).u8(8).u8(0).le32(6).zeros(16);
    std::vector<uint8_t> palette(768, 0);
    palette[3] = 63; // entry 1: red at full VGA level
    palette[6 + 1] = 32;
    b.raw(palette).raw({ 0, 1, 2, 1, 1, 0 });
    const TBitmap bmp = DecodeAutodesk(b.data);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(At(bmp, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(bmp, 2, 0), RGB(0, 130, 0));
    EXPECT_EQ(At(bmp, 2, 1), RGB(0, 0, 0));
    expectFailure(std::vector<uint8_t>(b.data.begin(), b.data.end() - 1), DecodeAutodesk,
        "Autodesk Animator image is not valid: the file is truncated");
}

TEST(Autodesk, AnimatorProPictureBlocks)
{
    Bytes b;
    b.le32(0).le16(0x9500).le16(2).le16(1).le16(0).le16(0).le32(0).u8(8).zeros(45);
    Bytes cmap;
    cmap.le16(0);
    std::vector<uint8_t> rgb(768, 0);
    rgb[3 * 4] = 1;
    rgb[3 * 4 + 1] = 2;
    rgb[3 * 4 + 2] = 3;
    cmap.raw(rgb);
    b.le32(static_cast<uint32_t>(cmap.size() + 6)).le16(0).raw(cmap.data);
    b.le32(8).le16(1).raw({ 4, 0 });
    const TBitmap bmp = DecodeAutodesk(b.data);
    EXPECT_EQ(At(bmp, 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(At(bmp, 1, 0), RGB(0, 0, 0));
}

TEST(Autodesk, FlcCelFirstFrame)
{
    // 4 x 2 FLC: a prefix chunk, then a frame with a 256-level colour chunk,
    // byte runs, and a delta that changes one word of row 1.
    Bytes f;
    f.le32(0).le16(0xAF12).le16(2).le16(4).le16(2).le16(8).zeros(128 - 14);
    f.setLe32(80, 128 + 16); // first frame after the prefix
    f.le32(16).le16(0xF100).zeros(10);
    Bytes color;
    color.le16(1).u8(5).u8(2).raw({ 10, 20, 30, 40, 50, 60 }); // entries 5 and 6
    Bytes runs;
    runs.u8(0).u8(4).u8(5); // row 0: four 5s
    runs.u8(0).u8(0xFC).raw({ 6, 5, 6, 5 }); // row 1: four literals
    Bytes delta;
    delta.le16(1).le16(0xFFFF).le16(1).u8(2).u8(0xFF).u8(5).u8(
        5); // skip a line, one packet at x=2: word 5,5 once
    Bytes frame;
    auto chunk = [&](int type, const Bytes& body) {
        frame.le32(static_cast<uint32_t>(body.size() + 6)).le16(type).raw(body.data);
    };
    chunk(4, color);
    chunk(15, runs);
    chunk(7, delta);
    f.le32(static_cast<uint32_t>(frame.size() + 16)).le16(0xF1FA).le16(3).zeros(8).raw(frame.data);
    const TBitmap bmp = DecodeAutodesk(f.data);
    ASSERT_EQ(bmp.Width(), 4);
    EXPECT_EQ(At(bmp, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(At(bmp, 0, 1), RGB(40, 50, 60));
    EXPECT_EQ(At(bmp, 3, 1), RGB(10, 20, 30)); // the delta wrote 5 over the 5 at x 3
    EXPECT_EQ(At(bmp, 2, 1), RGB(10, 20, 30)); // and over the 6 at x 2
}

TEST(Autodesk, OtherProgramsPicFilesAreRefused)
{
    Bytes pcPaint, softimage;
    pcPaint.le16(0x1234).le16(320).le16(200).zeros(120);
    softimage.be32(0x5380F634).zeros(120);
    expectFailure(
        pcPaint.data, DecodeAutodesk, "Autodesk Animator image is not valid: not an Animator picture or cel");
    expectFailure(softimage.data, DecodeAutodesk,
        "Autodesk Animator image is not valid: not an Animator picture or cel");
}

// --- Wavefront RLA ---

namespace
{

// An RLA file of the window (0..w-1, 0..h-1) whose active window is given;
// rows (bottom first) of `channels` runs each, already encoded.
std::vector<uint8_t> Rla(int w, int h, int aLeft, int aRight, int aBottom, int aTop, int channels, int bits,
    const std::vector<std::vector<std::vector<uint8_t>>>& rows)
{
    Bytes b;
    b.be16(0).be16(w - 1).be16(0).be16(h - 1).be16(aLeft).be16(aRight).be16(aBottom).be16(aTop);
    b.be16(1).be16(0).be16(channels).be16(0).be16(0).be16(0xFFFE);
    b.zeros(658 - b.size()).be16(bits);
    b.zeros(740 - b.size());
    const size_t table = b.size();
    b.zeros(4 * rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const uint32_t at = static_cast<uint32_t>(b.size());
        b.data[table + 4 * r] = static_cast<uint8_t>(at >> 24);
        b.data[table + 4 * r + 1] = static_cast<uint8_t>(at >> 16);
        b.data[table + 4 * r + 2] = static_cast<uint8_t>(at >> 8);
        b.data[table + 4 * r + 3] = static_cast<uint8_t>(at);
        for (const auto& runs : rows[r])
            b.be16(static_cast<unsigned>(runs.size())).raw(runs);
    }
    return b.data;
}

} // namespace

TEST(Rla, RowsBottomUpInTheActiveWindow)
{
    // Window 3 x 3; the active window, x 1..2 and y 0..1, is the picture.
    // Bottom row: red run of 2 x 200; green literal 1, 2; blue run 2 x 0.
    const auto file = Rla(3, 3, 1, 2, 0, 1, 3, 8,
        { { { 0x01, 200 }, { 0xFE, 1, 2 }, { 0x01, 0 } }, { { 0x01, 50 }, { 0x01, 60 }, { 0x01, 70 } } });
    const TBitmap bmp = DecodeRla(file);
    ASSERT_EQ(bmp.Width(), 2);
    ASSERT_EQ(bmp.Height(), 2);
    EXPECT_EQ(At(bmp, 0, 1), RGB(200, 1, 0));
    EXPECT_EQ(At(bmp, 1, 1), RGB(200, 2, 0));
    EXPECT_EQ(At(bmp, 0, 0), RGB(50, 60, 70));
    EXPECT_EQ(At(bmp, 1, 0), RGB(50, 60, 70));
}

TEST(Rla, WideChannelsAreBytePlanes)
{
    // One pixel, grey: most significant plane first. 16 bits 0xFF00 -> 254; 10 bits 0x3FF -> 255.
    const auto sixteen = Rla(1, 1, 0, 0, 0, 0, 1, 16, { { { 0x00, 0xFF, 0x00, 0x00 } } });
    EXPECT_EQ(At(DecodeRla(sixteen), 0, 0), RGB(254, 254, 254));
    const auto ten = Rla(1, 1, 0, 0, 0, 0, 1, 10, { { { 0x00, 0x03, 0x00, 0xFF } } });
    EXPECT_EQ(At(DecodeRla(ten), 0, 0), RGB(255, 255, 255));
}

TEST(Rla, SixteenBitFileWrittenByOpenImageIO)
{
    // 3 x 2 RGB in 16-bit words (storage type 1), written by oiiotool (see
    // the fixtures' README). The 16-bit values it holds, as v * 255 / 65535
    // rounded to the nearest byte by hand; truncation or v >> 8 would give
    // another byte wherever a value is marked *.
    //   top:    0000 0080 00FF* | 0100* 7FFF 8000* | 80FE FF7E* FFFE*
    //   bottom: 1234 ABCC 0181  | 807F* 0001 FEFE  | 4000* BFFF 2000*
    std::ifstream in(std::string(VS_FIXTURES_DIR) + "/imageformats/oiio_rgb16.rla", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    const TBitmap bmp = DecodeRla(file);
    ASSERT_EQ(bmp.Width(), 3);
    ASSERT_EQ(bmp.Height(), 2);
    const TColor expected[2][3] = {
        { RGB(0, 0, 1), RGB(1, 127, 128), RGB(128, 254, 255) },
        { RGB(18, 171, 1), RGB(128, 0, 254), RGB(64, 191, 32) },
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(At(bmp, x, y), expected[y][x]) << x << "," << y;
}

TEST(Rla, DamagedFilesFail)
{
    auto good = Rla(2, 1, 0, 1, 0, 0, 1, 8, { { { 0x01, 9 } } });
    ASSERT_NO_THROW(DecodeRla(good));
    auto offset = good;
    offset[740] = 0x7F; // a row offset far past the end
    expectFailure(offset, DecodeRla, "Wavefront RLA image is not valid: the file is truncated");
    expectFailure(Rla(2, 1, 0, 1, 0, 0, 1, 8, { { { 0xFD, 9 } } }), DecodeRla,
        "Wavefront RLA image is not valid: a channel's runs end early");
    expectFailure(std::vector<uint8_t>(good.begin(), good.begin() + 700), DecodeRla,
        "Wavefront RLA image is not valid: the file is truncated");
    expectFailure(Rla(2, 1, 0, 1, 0, 0, 1, 32, { { { 0x01, 9 } } }), DecodeRla,
        "Wavefront RLA image is not valid: only integer channels of up to 16 bits are supported");
}

// --- Kodak Photo CD ---

namespace
{

// An image pac holding the given resolutions, Y, C1, C2 constant, rotation byte.
std::vector<uint8_t> Pcd(bool base, uint8_t y, uint8_t c1, uint8_t c2, int rotation)
{
    std::vector<uint8_t> f(base ? 96 * 2048 + 768 * 512 * 3 / 2 : 23 * 2048 + 384 * 256 * 3 / 2, 0);
    std::memcpy(f.data() + 0x800, "PCD_IPI", 7);
    f[0xE02] = static_cast<uint8_t>(rotation);
    auto fill = [&](size_t offset, int w, int h) {
        for (int pair = 0; pair < h / 2; ++pair) {
            uint8_t* p = f.data() + offset + static_cast<size_t>(pair) * w * 3;
            std::memset(p, y, 2 * static_cast<size_t>(w));
            std::memset(p + 2 * w, c1, static_cast<size_t>(w / 2));
            std::memset(p + 2 * w + w / 2, c2, static_cast<size_t>(w / 2));
        }
    };
    fill(4 * 2048, 192, 128);
    fill(23 * 2048, 384, 256);
    if (base)
        fill(96 * 2048, 768, 512);
    return f;
}

} // namespace

TEST(PhotoCd, BaseImageColoursAndRotation)
{
    // Neutral chroma (156, 137): grey of 1.3584 * Y.
    TBitmap bmp = DecodePcd(Pcd(true, 100, 156, 137, 0));
    EXPECT_EQ(bmp.Width(), 768);
    EXPECT_EQ(bmp.Height(), 512);
    EXPECT_EQ(At(bmp, 10, 10), RGB(136, 136, 136));
    // Raised C2 reddens: R = L + 1.8215 * 20, G = L - 0.509 * 1.8215 * 20.
    bmp = DecodePcd(Pcd(true, 100, 156, 157, 0));
    EXPECT_EQ(At(bmp, 0, 0), RGB(172, 117, 136));
    // Quarter turns swap the sides.
    for (int rotation : { 1, 3 }) {
        bmp = DecodePcd(Pcd(true, 100, 156, 137, rotation));
        EXPECT_EQ(bmp.Width(), 512);
        EXPECT_EQ(bmp.Height(), 768);
    }
    // Without the base image, the largest smaller one.
    bmp = DecodePcd(Pcd(false, 100, 156, 137, 2));
    EXPECT_EQ(bmp.Width(), 384);
}

TEST(PhotoCd, TurnsMovePixelsTheRightWay)
{
    // Mark the top-left corner of the stored image: after a quarter turn
    // counter-clockwise (1) it is at the bottom left; clockwise (3) at the top right.
    for (int rotation : { 0, 1, 2, 3 }) {
        std::vector<uint8_t> f = Pcd(true, 0, 156, 137, rotation);
        f[96 * 2048] = 200; // Y of pixel (0, 0)
        const TBitmap bmp = DecodePcd(f);
        const int w = bmp.Width() - 1, h = bmp.Height() - 1;
        const TPoint where[] = { { 0, 0 }, { 0, h }, { w, h }, { w, 0 } };
        EXPECT_NE(At(bmp, where[rotation].X, where[rotation].Y), RGB(0, 0, 0)) << rotation;
    }
}

TEST(PhotoCd, NotAnImagePacFails)
{
    std::vector<uint8_t> f = Pcd(false, 1, 1, 1, 0);
    f[0x800] = 'X';
    expectFailure(f, DecodePcd, "Kodak Photo CD image is not valid: no Photo CD signature");
    f = Pcd(false, 1, 1, 1, 0);
    f.resize(5000);
    expectFailure(f, DecodePcd, "Kodak Photo CD image is not valid: the file is truncated");
}
