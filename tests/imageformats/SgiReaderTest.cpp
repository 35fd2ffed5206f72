#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"

using namespace readertest;

namespace
{

Bytes header(
    unsigned storage, unsigned unit, unsigned dimension, unsigned width, unsigned height, unsigned channels)
{
    Bytes b;
    b.be16(474).u8(storage).u8(unit).be16(dimension).be16(width).be16(height).be16(channels);
    b.be32(0).be32(unit == 1 ? 255 : 65535).zeros(512 - 20);
    return b;
}

// RLE file from rows given as unit lists, in file order (channel by
// channel, bottom row first); rows listed as the same index share data.
Bytes rleFile(unsigned unit, unsigned width, unsigned height, unsigned channels,
    const std::vector<std::vector<unsigned>>& rows, const std::vector<size_t>& use)
{
    Bytes b = header(1, unit, 3, width, height, channels);
    std::vector<uint32_t> starts, lengths;
    uint32_t at = static_cast<uint32_t>(512 + use.size() * 8);
    for (const auto& row : rows) {
        starts.push_back(at);
        lengths.push_back(static_cast<uint32_t>(row.size() * unit));
        at += lengths.back();
    }
    for (size_t i : use)
        b.be32(starts[i]);
    for (size_t i : use)
        b.be32(lengths[i]);
    for (const auto& row : rows)
        for (unsigned v : row)
            unit == 2 ? b.be16(v) : b.u8(v);
    return b;
}

} // namespace

TEST(SgiReader, VerbatimChannelsAndDepths)
{
    // 2 x 2, bottom row first, channel after channel.
    Bytes rgb = header(0, 1, 3, 2, 2, 3);
    rgb.u8s({ 1, 2, 3, 4 }).u8s({ 10, 20, 30, 40 }).u8s({ 100, 110, 120, 130 });
    TBitmap bmp = DecodeSgi(rgb);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(bmp),
        (std::vector<TColor> { RGB(3, 30, 120), RGB(4, 40, 130), RGB(1, 10, 100), RGB(2, 20, 110) }));

    Bytes bw = header(0, 1, 2, 2, 1, 1);
    bw.u8s({ 0, 200 });
    bmp = DecodeSgi(bw);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(bmp), (std::vector<TColor> { clBlack, RGB(200, 200, 200) }));

    // 16 bits a channel keep their high byte, whatever the declared maximum.
    Bytes deep = header(0, 2, 3, 1, 1, 4);
    deep.be16(0x1234).be16(0xFF00).be16(0x00FF).be16(0x8000);
    bmp = DecodeSgi(deep);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(0x12, 0xFF, 0x00));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 0x80 });

    Bytes greyAlpha = header(0, 1, 3, 1, 1, 2);
    greyAlpha.u8s({ 60, 9 });
    bmp = DecodeSgi(greyAlpha);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(60, 60, 60));
    EXPECT_EQ(Alphas(bmp), std::vector<uint8_t> { 9 });
}

TEST(SgiReader, RleRowsSharedEndedEarlyOrWithoutEndMarker)
{
    // 3 x 2 grey. Row data 0: a run of 3 x 7 with no end marker (the row is
    // full); row data 1: literal 1 2, then the end marker (the third pixel stays 0).
    const Bytes file = rleFile(1, 3, 2, 1, { { 0x03, 7 }, { 0x82, 1, 2, 0 } }, { 0, 1 });
    EXPECT_EQ(Pixels(DecodeSgi(file)),
        (std::vector<TColor> {
            RGB(1, 1, 1), RGB(2, 2, 2), clBlack, RGB(7, 7, 7), RGB(7, 7, 7), RGB(7, 7, 7) }));
    // Every row and channel of a 2 x 2 RGB image shares one row of data.
    const Bytes shared = rleFile(1, 2, 2, 3, { { 0x02, 9, 0 } }, { 0, 0, 0, 0, 0, 0 });
    EXPECT_EQ(Pixels(DecodeSgi(shared)), std::vector<TColor>(4, RGB(9, 9, 9)));
    // 16-bit units.
    const Bytes deep = rleFile(2, 2, 1, 1, { { 0x0082, 0xAB00, 0x0100, 0 } }, { 0 });
    EXPECT_EQ(Pixels(DecodeSgi(deep)), (std::vector<TColor> { RGB(0xAB, 0xAB, 0xAB), RGB(1, 1, 1) }));
}

TEST(SgiReader, DamagedFilesFailCleanly)
{
    EXPECT_THROW(DecodeSgi(header(2, 1, 3, 1, 1, 1).data), EInvalidGraphic); // storage
    EXPECT_THROW(DecodeSgi(header(0, 3, 3, 1, 1, 1).data), EInvalidGraphic); // bytes per channel
    EXPECT_THROW(DecodeSgi(header(0, 1, 4, 1, 1, 1).data), EInvalidGraphic); // dimension
    EXPECT_THROW(DecodeSgi(header(0, 1, 3, 0, 1, 1).data), EInvalidGraphic); // empty
    EXPECT_THROW(DecodeSgi(header(0, 1, 3, 65535, 65535, 1).data), EInvalidGraphic);
    EXPECT_THROW(DecodeSgi(header(0, 1, 3, 100, 100, 3).data), EInvalidGraphic); // verbatim data missing
    Bytes magic = header(0, 1, 3, 1, 1, 1);
    magic.u8(0);
    magic.data[1] = 0xDB;
    EXPECT_THROW(DecodeSgi(magic), EInvalidGraphic);

    // A run longer than the row, and a row that points outside the file.
    EXPECT_THROW(DecodeSgi(rleFile(1, 2, 1, 1, { { 0x05, 1 } }, { 0 })), EInvalidGraphic);
    Bytes outside = rleFile(1, 2, 1, 1, { { 0x02, 1 } }, { 0 });
    outside.data[512 + 3] = 0xF0;
    EXPECT_THROW(DecodeSgi(outside), EInvalidGraphic);
    // A literal run that needs more data than its row has.
    EXPECT_THROW(DecodeSgi(rleFile(1, 3, 1, 1, { { 0x83, 1 } }, { 0 })), EInvalidGraphic);

    const Bytes file = rleFile(1, 3, 2, 2, { { 0x03, 7 }, { 0x82, 1, 2, 0 } }, { 0, 1, 1, 0 });
    ExpectEveryTruncationFails(file.data, DecodeSgi);
    ExpectCorruptionIsContained(file.data, DecodeSgi);
    Bytes verbatim = header(0, 2, 3, 1, 2, 3);
    verbatim.zeros(12);
    ExpectEveryTruncationFails(verbatim.data, DecodeSgi);
}
