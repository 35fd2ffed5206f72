/*
 * Writes Paint Shop Pro files from a plain description and checks what DecodePsp makes of them. A
 * test fills a Doc with layers and channels; Psp turns it into nested blocks, with pack
 * compressing each channel and block adding the headers. The major version steers the layout:
 * below 4 a block header states two lengths, from 4 on one length, and the leading chunks begin
 * with their own size. The tests cover versions, compressions, low bit depths, flattening, the
 * composite image and damaged files.
 */
#include "Bytes.h"
#include "platform/core/Exception.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace legacy_testing;

namespace
{

// The size of bytes is up to the caller, as nothing here checks it against the layer. The tests
// use one byte a pixel at 24 bits, and rows padded to four bytes at lower depths.
struct Channel {
    int bitmapType = 0; // 0 image, 1 transparency mask
    int channelType = 0; // 0 index or grey, 1 red, 2 green, 3 blue
    std::vector<uint8_t> bytes; // unpacked
};

// The file stores corners, so right and bottom are worked out as left + width and top + height.
// Left may be negative, which puts part of the layer outside the canvas.
struct Layer {
    int type = 1; // raster (version 3: 0)
    int left = 0, top = 0, width = 0, height = 0;
    int opacity = 255;
    int blend = 0;
    bool visible = true;
    std::vector<Channel> channels;
};

// The defaults describe an uncompressed 24-bit version 5 file. Width and height start at 0 and
// have to be set; an empty palette or composite leaves its block out.
struct Doc {
    int major = 5;
    int width = 0, height = 0;
    int compression = 0; // 0 none, 1 RLE, 2 LZ77
    int depth = 24;
    bool greyscale = false;
    std::vector<uint8_t> palette; // blue, green, red, reserved
    std::vector<Layer> layers;
    std::vector<Channel> composite; // a full composite image, when not empty
};

std::vector<uint8_t> pack(const std::vector<uint8_t>& in, int compression)
{
    // Bytes 7,7,7,9 pack to 131,7,1,9: a run is 128 + n and the value, a lone byte is a count of 1
    // and the value. Runs stop at 127 because 128 + 127 = 255 is the most a byte can hold.
    if (compression == 1) { // runs of one value, literal otherwise
        std::vector<uint8_t> out;
        for (size_t i = 0; i < in.size();) {
            size_t n = 1;
            while (i + n < in.size() && in[i + n] == in[i] && n < 127)
                ++n;
            if (n >= 2) {
                out.push_back(static_cast<uint8_t>(128 + n));
                out.push_back(in[i]);
            } else {
                out.push_back(1);
                out.push_back(in[i]);
            }
            i += n;
        }
        return out;
    }
    if (compression == 2) {
        uLongf n = compressBound(static_cast<uLong>(in.size()));
        std::vector<uint8_t> out(n);
        compress(out.data(), &n, in.data(), static_cast<uLong>(in.size()));
        out.resize(n);
        return out;
    }
    return in;
}

// A block: version 3 states the leading chunk's length and the total.
std::vector<uint8_t> block(int major, int id, const std::vector<uint8_t>& data, size_t initial = 0)
{
    Bytes b;
    // The explicit length 4 keeps the zero byte of the marker, which a plain C string would end
    // at. The header is 10 bytes from version 4 on and 14 before it.
    b.str(std::string("~BK\0", 4)).le16(id);
    if (major < 4)
        b.le32(static_cast<uint32_t>(initial)).le32(static_cast<uint32_t>(data.size()));
    else
        b.le32(static_cast<uint32_t>(data.size()));
    return b.raw(data).data;
}

std::vector<uint8_t> channelBlock(int major, const Channel& c, int compression)
{
    const std::vector<uint8_t> packed = pack(c.bytes, compression);
    Bytes b;
    // The 16 counts this length word itself, two sizes of 4 bytes and two types of 2.
    if (major >= 4)
        b.le32(16);
    b.le32(static_cast<uint32_t>(packed.size()))
        .le32(static_cast<uint32_t>(c.bytes.size()))
        .le16(c.bitmapType)
        .le16(c.channelType);
    // Taken before the packed data is added, so it covers the fields alone: 12 bytes in version 3.
    // From version 4 on block ignores it.
    const size_t initial = b.size();
    b.raw(packed);
    return block(major, 5, b.data, initial);
}

std::vector<uint8_t> Psp(const Doc& doc)
{
    Bytes f;
    f.str("Paint Shop Pro Image File\n\x1a");
    // The signature text is 27 bytes and is padded to 32; with the two version words the first
    // block starts at offset 36.
    f.zeros(32 - f.size()).le16(doc.major).le16(0);

    Bytes attrs;
    // 42 is the size of the whole chunk with this word included; a field added below has to raise
    // it too. Version 3 has no such word and gives the size through block.
    if (doc.major >= 4)
        attrs.le32(42);
    attrs.le32(doc.width).le32(doc.height).zeros(8).u8(0).le16(doc.compression).le16(doc.depth).le16(1);
    attrs.le32(doc.depth <= 8 ? 1u << doc.depth : 1u << 24).u8(doc.greyscale).le32(0).le32(0);
    attrs.le16(static_cast<unsigned>(doc.layers.size()));
    f.raw(block(doc.major, 0, attrs.data, attrs.size()));

    auto paletteBlock = [&] {
        Bytes p;
        if (doc.major >= 4)
            p.le32(8);
        p.le32(static_cast<uint32_t>(doc.palette.size() / 4)).raw(doc.palette);
        return block(doc.major, 2, p.data, doc.major >= 4 ? 8 : 4);
    };
    if (!doc.palette.empty())
        f.raw(paletteBlock());

    // Block 16 wraps block 17, which describes the image, and block 9, which holds its channels.
    // The stated chunk sizes 8, 24 and 8 each include their own length word.
    if (!doc.composite.empty()) {
        Bytes bank;
        bank.le32(8).le32(1); // image count
        Bytes a;
        a.le32(24)
            .le32(doc.width)
            .le32(doc.height)
            .le16(doc.depth)
            .le16(doc.compression)
            .le16(1)
            .le32(0)
            .le16(0);
        bank.raw(block(doc.major, 17, a.data));
        Bytes image;
        image.le32(8).le16(1).le16(static_cast<unsigned>(doc.composite.size()));
        for (const Channel& c : doc.composite)
            image.raw(channelBlock(doc.major, c, doc.compression));
        bank.raw(block(doc.major, 9, image.data));
        f.raw(block(doc.major, 16, bank.data));
    }

    Bytes bankData;
    for (const Layer& l : doc.layers) {
        Bytes info;
        // From version 4 on the name has a 2-byte length, and the chunk's size is a 0 to be filled
        // in later. Version 3 uses a fixed field of 256 bytes.
        if (doc.major >= 4)
            info.le32(0).le16(4).str("name");
        else
            info.str("name").zeros(252);
        info.u8(l.type);
        info.le32(l.left).le32(l.top).le32(l.left + l.width).le32(l.top + l.height); // image rectangle
        info.le32(0).le32(0).le32(l.width).le32(l.height); // saved, relative to it
        info.u8(l.opacity).u8(l.blend).u8(l.visible).u8(0).u8(0).zeros(32).zeros(3).zeros(42);
        Bytes counts;
        counts.le16(1).le16(static_cast<unsigned>(l.channels.size()));
        Bytes layer;
        size_t initial = 0;
        if (doc.major >= 4) {
            // The size is known only once every field is in, so it replaces the 0 written at the
            // start. The counts follow as a chunk of their own, 4 + 2 + 2 = 8 bytes.
            info.setLe32(0, static_cast<uint32_t>(info.size()));
            layer.raw(info.data).le32(8).raw(counts.data);
        } else {
            layer.raw(info.data).raw(counts.data);
            // In version 3 the layer fields and the counts form one leading chunk; the channel
            // blocks start where it ends.
            initial = layer.size();
        }
        for (const Channel& c : l.channels)
            layer.raw(channelBlock(doc.major, c, doc.compression));
        bankData.raw(block(doc.major, 4, layer.data, initial));
    }
    // The bank holds nothing but layer blocks, so its version 3 leading length stays at the
    // default 0.
    f.raw(block(doc.major, 3, bankData.data));
    return f.data;
}

// A w x h 24-bit layer of one colour.
Layer solid(int left, int top, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    const size_t n = static_cast<size_t>(w * h);
    Layer l;
    l.left = left;
    l.top = top;
    l.width = w;
    l.height = h;
    l.channels = { { 0, 1, std::vector<uint8_t>(n, r) }, { 0, 2, std::vector<uint8_t>(n, g) },
        { 0, 3, std::vector<uint8_t>(n, b) } };
    return l;
}

} // namespace

TEST(Psp, OneLayerEveryVersionAndCompression)
{
    for (int major : { 3, 5, 8 })
        for (int compression : { 0, 1, 2 }) {
            SCOPED_TRACE(testing::Message() << "version " << major << " compression " << compression);
            Doc doc;
            doc.major = major;
            doc.width = 3;
            doc.height = 2;
            doc.compression = compression;
            Layer l = solid(0, 0, 3, 2, 0, 0, 0);
            l.type = major < 4 ? 0 : 1;
            // Six different values pack as six literals, while the green and blue planes pack as a
            // single run each, so compression 1 goes through both forms.
            l.channels[0].bytes = { 10, 20, 30, 40, 50, 60 }; // red varies
            l.channels[1].bytes = { 7, 7, 7, 7, 7, 7 };
            doc.layers = { l };
            const TBitmap bmp = DecodePsp(Psp(doc));
            ASSERT_EQ(bmp.Width(), 3);
            ASSERT_EQ(bmp.Height(), 2);
            EXPECT_EQ(At(bmp, 0, 0), RGB(10, 7, 0));
            EXPECT_EQ(At(bmp, 2, 1), RGB(60, 7, 0));
        }
}

TEST(Psp, PalettedAndGreyLayersUnpackPaddedRows)
{
    // 5 pixels of 4 bits: 3 bytes of data, padded to 4 a row.
    Doc doc;
    doc.width = 5;
    doc.height = 2;
    doc.depth = 4;
    doc.compression = 1;
    doc.palette = { 0, 0, 255, 0, /* 1: green */ 0, 255, 0, 0 };
    Layer l;
    l.width = 5;
    l.height = 2;
    // The high half of a byte is the left pixel: row 0 reads 0,1,0,1,0 and row 1 reads 1,0,1,0,1.
    // If the padding byte were not skipped, row 1 would start with 0 and its first pixel would be
    // red.
    l.channels = { { 0, 0, { 0x01, 0x01, 0x00, 0x00, 0x10, 0x10, 0x10, 0x00 } } };
    doc.layers = { l };
    TBitmap bmp = DecodePsp(Psp(doc));
    EXPECT_EQ(At(bmp, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(bmp, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(At(bmp, 4, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(bmp, 0, 1), RGB(0, 255, 0));
    EXPECT_EQ(At(bmp, 4, 1), RGB(0, 255, 0));

    // 1-bit greyscale: 1 is white.
    doc.depth = 1;
    doc.greyscale = true;
    doc.palette.clear();
    // One byte now holds the five pixels, the top bit leftmost, and three bytes pad the row. 0x80
    // sets pixel 0 and 0x08 sets pixel 4.
    doc.layers[0].channels = { { 0, 0, { 0x80, 0, 0, 0, 0x08, 0, 0, 0 } } };
    bmp = DecodePsp(Psp(doc));
    EXPECT_EQ(At(bmp, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(At(bmp, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(At(bmp, 4, 1), RGB(255, 255, 255));
}

TEST(Psp, LayersFlattenWithOpacityVisibilityAndMask)
{
    Doc doc;
    doc.width = 3;
    doc.height = 1;
    Layer bottom = solid(0, 0, 3, 1, 200, 0, 0);
    Layer half = solid(1, 0, 1, 1, 0, 0, 100);
    half.opacity = 128;
    Layer hidden = solid(0, 0, 3, 1, 0, 255, 0);
    hidden.visible = false;
    // Covers columns -1 and 0. The mask's 255 belongs to the column outside and its 0 to column 0;
    // a mask read without that offset would paint column 0 black.
    Layer masked = solid(-1, 0, 2, 1, 0, 0, 0); // one pixel outside the canvas
    masked.channels.push_back({ 1, 0, { 255, 0 } }); // the visible pixel is masked off
    doc.layers = { bottom, half, hidden, masked };
    const TBitmap bmp = DecodePsp(Psp(doc));
    EXPECT_EQ(At(bmp, 0, 0), RGB(200, 0, 0));
    // Opacity 128 of 255 mixes 200 * 127 / 255 = 99.6 of red and 100 * 128 / 255 = 50.2 of blue,
    // rounded to 100 and 50.
    EXPECT_EQ(At(bmp, 1, 0), RGB(100, 0, 50));
    EXPECT_EQ(At(bmp, 2, 0), RGB(200, 0, 0));
}

TEST(Psp, CompositeStandsInForLayersWeCannotDraw)
{
    Doc doc;
    doc.width = 2;
    doc.height = 1;
    // The layer carries raster channels of 9, so drawing it by mistake would show up as 9, 9, 9
    // instead of the composite's colours.
    Layer vector = solid(0, 0, 2, 1, 9, 9, 9);
    vector.type = 3; // a vector layer
    doc.layers = { vector };
    doc.composite = { { 0, 1, { 1, 2 } }, { 0, 2, { 3, 4 } }, { 0, 3, { 5, 6 } } };
    const TBitmap bmp = DecodePsp(Psp(doc));
    EXPECT_EQ(At(bmp, 0, 0), RGB(1, 3, 5));
    EXPECT_EQ(At(bmp, 1, 0), RGB(2, 4, 6));
}

TEST(Psp, DamagedFilesRaiseClearErrors)
{
    Doc doc;
    doc.width = 2;
    doc.height = 2;
    doc.compression = 1;
    doc.layers = { solid(0, 0, 2, 2, 1, 2, 3) };
    const std::vector<uint8_t> good = Psp(doc);
    // The damaged files derive from this one, so their errors mean something only if it decodes.
    ASSERT_NO_THROW(DecodePsp(good));

    std::vector<uint8_t> signature = good;
    signature[0] = 'X';
    std::vector<uint8_t> blockPastEnd = good;
    // Offset 9 in the header is the top byte of the little-endian length, which turns 42 into more
    // than two thousand million.
    blockPastEnd[36 + 9] = 0x7F; // the first block's length
    Doc huge = doc;
    // Only the document grows; the layer stays 2 x 2, so the error has to come from the declared
    // size.
    huge.width = 70000;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    const Case cases[] = {
        { "signature", signature, "Paint Shop Pro image is not valid: no Paint Shop Pro signature" },
        { "block length", blockPastEnd, "Paint Shop Pro image is not valid: a block runs past its end" },
        { "cut short", std::vector<uint8_t>(good.begin(), good.end() - 3),
            "Paint Shop Pro image is not valid: a block runs past its end" },
        { "too large", Psp(huge), "Image is too large (70000 x 2)" },
    };
    for (const Case& c : cases) {
        try {
            DecodePsp(c.file);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.message) << c.name;
        }
    }
}
