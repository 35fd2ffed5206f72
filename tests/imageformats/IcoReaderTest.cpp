#include "Encoders.h"
#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"

#include <png.h>

using namespace readertest;

namespace
{

// An icon file from entries whose directory fields say 0 (writers often
// leave them so): the reader must go by each image's own header.
Bytes icon(const std::vector<std::vector<uint8_t>>& images)
{
    Bytes b;
    b.le16(0).le16(1).le16(static_cast<unsigned>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const auto& image : images) {
        b.u8s({ 0, 0, 0, 0 }).le16(1).le16(0).le32(static_cast<uint32_t>(image.size())).le32(offset);
        offset += static_cast<uint32_t>(image.size());
    }
    for (const auto& image : images)
        b.append(image);
    return b;
}

// A DIB entry: info header with the doubled height, then what follows it.
Bytes dibEntry(int width, int height, unsigned bitCount)
{
    Bytes b;
    b.le32(40)
        .le32(static_cast<uint32_t>(width))
        .le32(static_cast<uint32_t>(2 * height))
        .le16(1)
        .le16(bitCount);
    b.le32(0).le32(0).le32(0).le32(0).le32(0).le32(0);
    return b;
}

// 2 x 2, 4 bits: top row indices 3 0, bottom row 1 2; the mask clears the
// top right pixel.
std::vector<uint8_t> fourBitEntry()
{
    Bytes b = dibEntry(2, 2, 4);
    const TColor colours[16] = { clBlack, clRed, clLime, clBlue };
    for (TColor c : colours)
        b.u8(GetBValue(c)).u8(GetGValue(c)).u8(GetRValue(c)).u8(0);
    b.u8s({ 0x12, 0, 0, 0, 0x30, 0, 0, 0 }); // colour rows, bottom-up
    b.u8s({ 0x00, 0, 0, 0, 0b01000000, 0, 0, 0 }); // mask rows, bottom-up
    return b.data;
}

std::vector<uint8_t> thirtyTwoBitEntry(int size, uint8_t alpha, uint8_t blue)
{
    Bytes b = dibEntry(size, size, 32);
    for (int i = 0; i < size * size; ++i)
        b.u8s({ blue, 20, 30, alpha });
    for (int i = 0; i < size; ++i)
        b.le32(0xFFFFFFFF); // every mask bit set: transparent if the mask counted
    return b.data;
}

} // namespace

TEST(IcoReader, BitmapEntriesWithTheirMask)
{
    const QImage image = DecodeIco(icon({ fourBitEntry() }));
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
    EXPECT_EQ(image.pixel(0, 1), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgba(0, 255, 0, 255));

    // 32-bit images carry their alpha and the mask adds nothing; with an
    // alpha of 0 everywhere they are old icons and the mask decides.
    EXPECT_EQ(DecodeIco(icon({ thirtyTwoBitEntry(1, 99, 10) })).pixel(0, 0), qRgba(30, 20, 10, 99));
    Bytes masked = dibEntry(1, 1, 32);
    masked.u8s({ 10, 20, 30, 0 }).le32(0);
    EXPECT_EQ(DecodeIco(icon({ masked.data })).pixel(0, 0), qRgba(30, 20, 10, 255));
}

TEST(IcoReader, PngEntriesAndTheLargestDeepestChoice)
{
    encoders::PngSpec spec { 3, 3, 8, PNG_COLOR_TYPE_RGBA };
    for (int y = 0; y < 3; ++y)
        spec.rows.push_back({ 200, 100, 50, 77, 200, 100, 50, 77, 200, 100, 50, 77 });
    const std::vector<uint8_t> png = encoders::EncodePng(spec);
    const QImage fromPng = DecodeIco(icon({ png }));
    ASSERT_EQ(fromPng.size(), QSize(3, 3));
    EXPECT_EQ(fromPng.pixel(2, 2), qRgba(200, 100, 50, 77));

    // Sizes 2 (4-bit), 3 (PNG, 32 bits), 4 (32-bit) and again 4 at 4 bits:
    // the 4 x 4 32-bit one wins whatever the order.
    Bytes small4 = dibEntry(4, 4, 4);
    small4.zeros(16 * 4 + 4 * 4 + 4 * 4);
    const std::vector<uint8_t> big32 = thirtyTwoBitEntry(4, 255, 123);
    for (const auto& order : { std::vector<std::vector<uint8_t>> { fourBitEntry(), png, big32, small4.data },
             std::vector<std::vector<uint8_t>> { big32, small4.data, png, fourBitEntry() } }) {
        const QImage chosen = DecodeIco(icon(order));
        ASSERT_EQ(chosen.size(), QSize(4, 4));
        EXPECT_EQ(qBlue(chosen.pixel(0, 0)), 123);
    }
}

TEST(IcoReader, DamagedFilesFailCleanly)
{
    EXPECT_THROW(DecodeIco(icon({})), EInvalidGraphic);
    EXPECT_THROW(DecodeIco(std::vector<uint8_t> { 0, 0, 2, 0, 1, 0 }), EInvalidGraphic); // a cursor
    // An entry pointing outside the file is no candidate.
    Bytes outside = icon({ fourBitEntry() });
    outside.data[18] = 0xF0;
    EXPECT_THROW(DecodeIco(outside), EInvalidGraphic);
    // The mask of a 4-bit image must be there.
    std::vector<uint8_t> noMask = fourBitEntry();
    noMask.erase(noMask.end() - 8, noMask.end());
    EXPECT_THROW(DecodeIco(icon({ noMask })), EInvalidGraphic);

    // Entries declaring more than an icon can be (a PNG of 2^32 - 1 a side,
    // a few bytes of RLE8 declaring 4096 x 30000) are passed over for the
    // small one; alone they leave nothing readable.
    Bytes hugePng;
    hugePng.u8s({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }).be32(13).text("IHDR");
    hugePng.be32(0xFFFFFFFF).be32(0xFFFFFFFF).u8s({ 8, 6, 0, 0, 0 }).be32(0);
    Bytes hugeRle;
    hugeRle.le32(40).le32(4096).le32(60000).le16(1).le16(8).le32(1).le32(0).le32(0).le32(0).le32(0).le32(0);
    hugeRle.u8s({ 0, 1 }); // end of bitmap
    for (const Bytes* huge : { &hugePng, &hugeRle }) {
        EXPECT_EQ(DecodeIco(icon({ fourBitEntry(), huge->data })).width(), 2);
        EXPECT_THROW(DecodeIco(icon({ huge->data })), EInvalidGraphic);
    }

    const Bytes file = icon({ fourBitEntry() });
    ExpectEveryTruncationFails(file.data, DecodeIco);
    ExpectCorruptionIsContained(file.data, DecodeIco);
}
