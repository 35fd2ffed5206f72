// Paint Shop Pro images (.psp, .pspimage), file versions 3 to 8 and later.
//
// Layout, little-endian: a 32-byte signature ("Paint Shop Pro Image File\n\x1a"
// and zeros), major and minor version, then blocks. A block starts with
// "~BK\0", a 16-bit id and its length (version 3 adds the length of its
// leading chunk before the total). Version 4 and later lead each chunk with
// its own length, so unknown fields added later are skipped by length.
//  - 0 general image attributes: width, height, resolution, compression
//    (0 none, 1 RLE, 2 LZ77 = zlib, 3 JPEG), bit depth (1, 4, 8, 24),
//    greyscale flag, layer count;
//  - 2 palette: entry count and blue, green, red, reserved entries;
//  - 3 layer bank: one 4 block per layer (name, type, image rectangle,
//    saved rectangle, opacity, blend mode, visibility, then the bitmap and
//    channel counts) followed by its 5 channel blocks (lengths, bitmap
//    type: 0 image, 1 transparency mask; channel type: 0 index or grey, 1
//    red, 2 green, 3 blue; then the compressed data);
//  - 16 composite image bank: attributes (17) and full composites.
// Channels of 1 and 4 bits pack their rows to 32-bit boundaries; 8-bit
// channels store width bytes a row. RLE: a count above 128 repeats the next
// byte count-128 times, otherwise count literal bytes follow.
//
// Traps: every length and rectangle is the file's word; layers may lie
// partly outside the canvas; saved rectangles are relative to the layer's.
#include "platform/core/ByteReader.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "platform/imageformats/legacy/Unpack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace imageformats;
using namespace legacy;

namespace
{

constexpr const char* kKind = "Paint Shop Pro image";
const std::string kTruncated = Truncated(kKind);
constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";

enum BlockId {
    GeneralAttributes = 0,
    Palette = 2,
    LayerBank = 3,
    Layer = 4,
    Channel = 5,
    CompositeImage = 9,
    CompositeBank = 16,
    CompositeAttributes = 17,
    JpegComposite = 18
};

struct Block {
    int id = 0;
    size_t start = 0; // first byte after the block header
    size_t length = 0; // bytes of the block after its header
    size_t initial = 0; // version 3: length of the leading chunk
};

// Reads the blocks one after the other within [pos, end).
class Blocks
{
public:
    Blocks(std::span<const uint8_t> data, int major, size_t pos, size_t end)
        : data_(data)
        , major_(major)
        , pos_(pos)
        , end_(end)
    {
    }
    std::optional<Block> Next()
    {
        if (pos_ + 10 > end_)
            return std::nullopt;
        ByteReader in(data_.first(end_), kTruncated);
        in.Seek(pos_);
        if (std::memcmp(in.Take(4).data(), "~BK\0", 4) != 0)
            Fail(kKind, "a block header is damaged");
        Block b;
        b.id = in.U16LE();
        const uint32_t first = in.U32LE();
        if (major_ < 4) {
            b.initial = first;
            b.length = in.U32LE();
        } else {
            b.length = first;
        }
        b.start = in.Position();
        if (b.length > end_ - b.start)
            Fail(kKind, "a block runs past its end");
        pos_ = b.start + b.length;
        return b;
    }

private:
    std::span<const uint8_t> data_;
    int major_;
    size_t pos_, end_;
};

struct Attributes {
    int64_t width = 0, height = 0;
    int compression = 0;
    int depth = 0;
    bool greyscale = false;
};

// The best ratios of the compressions: an RLE pair of 2 bytes gives 127,
// deflate at most 1032 bytes for one byte.
constexpr size_t kRleRatio = 64;
constexpr size_t kDeflateRatio = 1032;

// The rows of one channel, decompressed one at a time so that a channel is
// never held whole: a layer's planes would otherwise weigh more than the picture.
class ChannelRows
{
public:
    ChannelRows(std::span<const uint8_t> packed, int compression, size_t rowBytes, size_t rows)
        : packed_(packed)
        , compression_(compression)
        , row_(rowBytes)
    {
        // The data must be able to hold every row before any is decoded.
        const size_t size = rowBytes * rows;
        bool fits = true;
        switch (compression) {
        case 0:
            fits = size <= packed.size();
            break;
        case 1:
            fits = size / kRleRatio <= packed.size();
            break;
        case 2:
            fits = size / kDeflateRatio <= packed.size();
            zip_ = std::make_unique<InflateStream>(packed);
            break;
        default:
            Fail(kKind, "unsupported compression");
        }
        if (!fits)
            FailTruncated(kKind);
    }

    // The next row; raises when the data ends first.
    const uint8_t* Next()
    {
        switch (compression_) {
        case 0:
            if (row_.size() > packed_.size() - pos_)
                FailTruncated(kKind);
            std::memcpy(row_.data(), packed_.data() + pos_, row_.size());
            pos_ += row_.size();
            break;
        case 1:
            unpackRle();
            break;
        default:
            if (!zip_->Read(row_))
                Fail(kKind, "compressed channel data is damaged");
        }
        return row_.data();
    }

private:
    // RLE: a count above 128 repeats the next byte count-128 times, otherwise
    // count literal bytes follow. Runs go on across rows.
    void unpackRle()
    {
        size_t o = 0;
        while (o < row_.size()) {
            if (repeat_ == 0 && literal_ == 0) {
                if (pos_ >= packed_.size())
                    FailTruncated(kKind);
                const uint8_t n = packed_[pos_++];
                if (n > 128) {
                    if (pos_ >= packed_.size())
                        FailTruncated(kKind);
                    repeat_ = n - 128u;
                    value_ = packed_[pos_++];
                } else {
                    if (n > packed_.size() - pos_)
                        FailTruncated(kKind);
                    literal_ = n;
                }
                continue;
            }
            const size_t count = std::min(repeat_ > 0 ? repeat_ : literal_, row_.size() - o);
            if (repeat_ > 0) {
                std::fill_n(row_.begin() + static_cast<ptrdiff_t>(o), count, value_);
                repeat_ -= count;
            } else {
                std::copy_n(packed_.begin() + static_cast<ptrdiff_t>(pos_), count,
                    row_.begin() + static_cast<ptrdiff_t>(o));
                pos_ += count;
                literal_ -= count;
            }
            o += count;
        }
    }

    std::span<const uint8_t> packed_;
    int compression_;
    std::vector<uint8_t> row_;
    size_t pos_ = 0;
    size_t repeat_ = 0, literal_ = 0;
    uint8_t value_ = 0;
    std::unique_ptr<InflateStream> zip_;
};

struct ChannelPlane {
    int bitmapType = 0;
    int channelType = 0;
    std::unique_ptr<ChannelRows> rows;
};

// One channel block, ready to be decompressed for an area of width x height.
ChannelPlane readChannel(std::span<const uint8_t> data, int major, const Block& b, const Attributes& a,
    int64_t width, int64_t height)
{
    ByteReader in(data.subspan(b.start, b.length), kTruncated);
    const size_t dataStart = major >= 4 ? in.U32LE() : b.initial;
    const uint32_t packedLength = in.U32LE();
    in.Skip(4); // stated unpacked length: not reliable in old files
    ChannelPlane plane;
    plane.bitmapType = in.U16LE();
    plane.channelType = in.U16LE();
    in.Seek(dataStart);
    const auto packed = in.Take(std::min<size_t>(packedLength, in.Remaining()));
    // Masks are one byte a pixel; image channels of 1 and 4 bits pack their rows.
    const int bits = plane.bitmapType == 0 && a.depth < 8 ? a.depth : 8;
    const size_t rowBytes
        = bits < 8 ? static_cast<size_t>((width * bits + 31) / 32 * 4) : static_cast<size_t>(width);
    plane.rows = std::make_unique<ChannelRows>(packed, a.compression, rowBytes, static_cast<size_t>(height));
    return plane;
}

// Reads the channel blocks in [pos, end) for an area of width x height.
std::vector<ChannelPlane> readChannels(std::span<const uint8_t> data, int major, size_t pos, size_t end,
    const Attributes& a, int64_t width, int64_t height)
{
    std::vector<ChannelPlane> planes;
    Blocks blocks(data, major, pos, end);
    while (auto b = blocks.Next())
        if (b->id == Channel && planes.size() < 8)
            planes.push_back(readChannel(data, major, *b, a, width, height));
    return planes;
}

// The colour of pixel x of a row of an indexed or grey channel.
uint8_t indexAt(const uint8_t* row, int64_t x, int depth)
{
    switch (depth) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default:
        return row[x];
    }
}

struct Canvas {
    int64_t width, height;
    BitmapRows* pixels; // white to begin with
};

// Blends one layer's pixels onto the canvas.
void drawLayer(Canvas& canvas, const Attributes& a, const std::vector<TRGBQuad>& palette,
    std::vector<ChannelPlane>& planes, int64_t left, int64_t top, int64_t width, int64_t height, int opacity)
{
    ChannelPlane *red = nullptr, *green = nullptr, *blue = nullptr, *index = nullptr, *mask = nullptr;
    for (ChannelPlane& p : planes) {
        if (p.bitmapType == 1)
            mask = &p;
        else if (p.bitmapType == 0)
            (p.channelType == 1 ? red : p.channelType == 2 ? green : p.channelType == 3 ? blue : index) = &p;
    }
    const bool rgb = a.depth == 24;
    if (rgb ? !(red && green && blue) : !index)
        return; // a layer without pixels (a mask or an empty layer)

    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* r8 = rgb ? red->rows->Next() : nullptr;
        const uint8_t* g8 = rgb ? green->rows->Next() : nullptr;
        const uint8_t* b8 = rgb ? blue->rows->Next() : nullptr;
        const uint8_t* i8 = rgb ? nullptr : index->rows->Next();
        const uint8_t* m8 = mask ? mask->rows->Next() : nullptr;
        const int64_t cy = top + y;
        if (cy < 0 || cy >= canvas.height)
            continue;
        uint8_t* line = canvas.pixels->Row(static_cast<int>(cy));
        for (int64_t x = 0; x < width; ++x) {
            const int64_t cx = left + x;
            if (cx < 0 || cx >= canvas.width)
                continue;
            uint8_t r, g, b;
            if (rgb) {
                r = r8[x];
                g = g8[x];
                b = b8[x];
            } else {
                const uint8_t v = indexAt(i8, x, a.depth);
                if (a.greyscale || palette.empty()) {
                    r = g = b = ScaleBits(v, a.depth);
                } else {
                    const TRGBQuad q = v < palette.size() ? palette[v] : TRGBQuad {};
                    r = q.rgbRed;
                    g = q.rgbGreen;
                    b = q.rgbBlue;
                }
            }
            int alpha = opacity;
            if (m8)
                alpha = alpha * m8[x] / 255;
            uint8_t* d = line + static_cast<size_t>(cx) * 3;
            auto mix = [alpha](uint8_t under, uint8_t over) {
                return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
            };
            d[0] = mix(d[0], b);
            d[1] = mix(d[1], g);
            d[2] = mix(d[2], r);
        }
    }
}

struct LayerInfo {
    int type = 0;
    int64_t rect[4] = {};
    int64_t saved[4] = {};
    int opacity = 255;
    int blend = 0;
    bool visible = true;
    size_t channelsFrom = 0; // where its channel blocks begin
    size_t end = 0;
};

LayerInfo readLayer(std::span<const uint8_t> data, int major, const Block& block)
{
    ByteReader in(data.subspan(block.start, block.length), kTruncated);
    LayerInfo l;
    size_t infoEnd = 0;
    if (major >= 4) {
        infoEnd = in.U32LE();
        in.Skip(in.U16LE()); // name
    } else {
        in.Skip(256);
    }
    l.type = in.U8();
    for (auto& v : l.rect)
        v = in.S32LE();
    for (auto& v : l.saved)
        v = in.S32LE();
    l.opacity = in.U8();
    l.blend = in.U8();
    l.visible = in.U8() != 0;
    if (major >= 4) {
        // The bitmap information chunk (length, bitmap and channel counts) follows the layer chunk.
        in.Seek(infoEnd);
        const uint32_t infoLength = in.U32LE();
        if (infoLength < 4)
            Fail(kKind, "a layer header is damaged");
        in.Skip(infoLength - 4);
        l.channelsFrom = block.start + in.Position();
    } else {
        l.channelsFrom = block.start + block.initial;
        if (block.initial > block.length)
            Fail(kKind, "a layer header is damaged");
    }
    l.end = block.start + block.length;
    return l;
}

bool isRasterLayer(int major, int type)
{
    // Version 3: 0 normal, 1 floating selection. Later: 1 raster, 2 floating selection.
    return major < 4 ? (type == 0 || type == 1) : (type == 1 || type == 2);
}

Attributes readAttributes(std::span<const uint8_t> data, int major, const Block& block)
{
    ByteReader in(data.subspan(block.start, block.length), kTruncated);
    if (major >= 4)
        in.Skip(4);
    Attributes a;
    a.width = in.S32LE();
    a.height = in.S32LE();
    in.Skip(8 + 1); // resolution and its unit
    a.compression = in.U16LE();
    a.depth = in.U16LE();
    in.Skip(2 + 4); // planes, colours
    a.greyscale = in.U8() != 0;
    return a;
}

std::vector<TRGBQuad> readPalette(std::span<const uint8_t> data, int major, const Block& block)
{
    ByteReader in(data.subspan(block.start, block.length), kTruncated);
    size_t entriesAt = 4;
    uint32_t count = 0;
    if (major >= 4) {
        entriesAt = in.U32LE();
        count = in.U32LE();
    } else {
        count = in.U32LE();
    }
    if (count > 256)
        Fail(kKind, "palette too large");
    in.Seek(entriesAt);
    std::vector<TRGBQuad> table(count);
    for (auto& q : table) {
        q.rgbBlue = in.U8();
        q.rgbGreen = in.U8();
        q.rgbRed = in.U8();
        in.Skip(1);
    }
    return table;
}

// One layer or composite image to draw: its channels, checked against the
// data already, and where it goes.
struct Drawing {
    Attributes attributes;
    std::vector<TRGBQuad> palette;
    std::vector<ChannelPlane> planes;
    int64_t left = 0, top = 0, width = 0, height = 0;
    int opacity = 255;
};

// A full (not thumbnail) composite image stored as channels, when the file has one.
std::optional<Drawing> findComposite(std::span<const uint8_t> data, int major, const Block& bank,
    const Attributes& canvas, const std::vector<TRGBQuad>& documentPalette)
{
    // The bank leads with a chunk of its own (its length, the image count).
    ByteReader head(data.subspan(bank.start, bank.length), kTruncated);
    const size_t skip = major >= 4 ? head.U32LE() : 0;
    if (skip > bank.length)
        Fail(kKind, "a composite image bank is damaged");
    Blocks blocks(data, major, bank.start + skip, bank.start + bank.length);
    std::optional<Drawing> current;
    std::vector<TRGBQuad> palette = documentPalette;
    auto finished = [&] { return current && !current->planes.empty(); };
    while (auto b = blocks.Next()) {
        if (b->id == CompositeAttributes) {
            if (finished())
                break;
            ByteReader in(data.subspan(b->start, b->length), kTruncated);
            if (major >= 4)
                in.Skip(4);
            Attributes a;
            a.width = in.S32LE();
            a.height = in.S32LE();
            a.depth = in.U16LE();
            a.compression = in.U16LE();
            in.Skip(2 + 4);
            const int type = in.U16LE();
            current.reset();
            // Type 0 is the composite, 1 the thumbnail; JPEG ones (3) are left to the layers.
            if (type == 0 && a.width == canvas.width && a.height == canvas.height && a.compression <= 2
                && (a.depth == 1 || a.depth == 4 || a.depth == 8 || a.depth == 24)) {
                current.emplace();
                current->attributes = a;
                current->width = a.width;
                current->height = a.height;
            }
        } else if (current && b->id == CompositeImage) {
            // A leading chunk (bitmap and channel counts), then palette and channel blocks.
            ByteReader in(data.subspan(b->start, b->length), kTruncated);
            const size_t lead = major >= 4 ? in.U32LE() : b->initial;
            if (lead > b->length)
                Fail(kKind, "a composite image header is damaged");
            Blocks inner(data, major, b->start + lead, b->start + b->length);
            while (auto c = inner.Next()) {
                if (c->id == Palette)
                    palette = readPalette(data, major, *c);
                else if (c->id == Channel && current->planes.size() < 8)
                    current->planes.push_back(
                        readChannel(data, major, *c, current->attributes, current->width, current->height));
            }
        }
    }
    if (!finished())
        return std::nullopt;
    current->palette = palette;
    return current;
}

} // namespace

TBitmap DecodePsp(std::span<const uint8_t> data)
{
    if (data.size() < 36 || std::memcmp(data.data(), kSignature, sizeof kSignature - 1) != 0)
        Fail(kKind, "no Paint Shop Pro signature");
    ByteReader header(data, kTruncated);
    header.Seek(32);
    const int major = header.U16LE();
    if (major < 3 || major > 20)
        Fail(kKind, "unknown file version");

    std::optional<Attributes> attrs;
    std::vector<TRGBQuad> palette;
    std::vector<Block> layerBanks, compositeBanks;
    Blocks top(data, major, 36, data.size());
    while (auto b = top.Next()) {
        switch (b->id) {
        case GeneralAttributes:
            attrs = readAttributes(data, major, *b);
            break;
        case Palette:
            palette = readPalette(data, major, *b);
            break;
        case LayerBank:
            layerBanks.push_back(*b);
            break;
        case CompositeBank:
            compositeBanks.push_back(*b);
            break;
        default:
            break;
        }
    }
    if (!attrs)
        Fail(kKind, "no image attributes");
    const Attributes& a = *attrs;
    if (a.depth != 1 && a.depth != 4 && a.depth != 8 && a.depth != 24)
        Fail(kKind, "unsupported bit depth");
    if (a.width < 1 || a.height < 1)
        Fail(kKind, "empty image");
    CheckImageSize(a.width, a.height);

    // Collect the layers first: we draw them ourselves only when plain raster
    // layers in normal blending make up the picture.
    std::vector<LayerInfo> layers;
    for (const Block& bank : layerBanks) {
        Blocks blocks(data, major, bank.start, bank.start + bank.length);
        while (auto b = blocks.Next())
            if (b->id == Layer)
                layers.push_back(readLayer(data, major, *b));
    }
    const bool plain = std::all_of(layers.begin(), layers.end(),
        [&](const LayerInfo& l) { return !l.visible || (isRasterLayer(major, l.type) && l.blend == 0); });

    // Everything to draw is found, and its data checked, before the picture is allocated.
    std::vector<Drawing> drawings;
    if (!plain || layers.empty())
        for (const Block& bank : compositeBanks)
            if (drawings.empty())
                if (auto composite = findComposite(data, major, bank, a, palette))
                    drawings.push_back(std::move(*composite));
    if (drawings.empty()) {
        if (layers.empty())
            Fail(kKind, "no layers");
        for (const LayerInfo& l : layers) {
            if (!l.visible || !isRasterLayer(major, l.type))
                continue;
            Drawing d;
            d.width = l.saved[2] - l.saved[0];
            d.height = l.saved[3] - l.saved[1];
            if (d.width <= 0 || d.height <= 0)
                continue;
            CheckImageSize(d.width, d.height);
            // Every row of a layer is decoded, also those off the canvas: none may be far larger.
            if (d.width * d.height > std::max<int64_t>(4 * a.width * a.height, int64_t { 1 } << 20))
                Fail(kKind, "a layer is far larger than the image");
            d.attributes = a;
            d.palette = palette;
            d.left = l.rect[0] + l.saved[0];
            d.top = l.rect[1] + l.saved[1];
            d.opacity = l.opacity;
            d.planes = readChannels(data, major, l.channelsFrom, l.end, a, d.width, d.height);
            drawings.push_back(std::move(d));
        }
    }

    BitmapRows out = RowsFor(a.width, a.height, pf24bit);
    for (int y = 0; y < out.Height(); ++y)
        std::memset(out.Row(y), 0xFF, static_cast<size_t>(a.width) * 3);
    Canvas canvas { a.width, a.height, &out };
    for (Drawing& d : drawings)
        drawLayer(canvas, d.attributes, d.palette, d.planes, d.left, d.top, d.width, d.height, d.opacity);
    return out.Finish();
}
