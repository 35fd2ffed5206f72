// BMP files. Layout: BITMAPFILEHEADER (14 bytes, "BM", file size, offset of
// the pixels), an info header whose first field is its own size (12: OS/2
// 1.x with 16-bit sizes and 3-byte colour entries; 40, 52, 56, 108, 124:
// Windows v1 to v5; any other size from 16 to 64: OS/2 2.x), bit masks after a
// 40-byte header when the compression says so, the colour table, then the rows
// bottom-up (top-down when the height is negative), each padded to 4 bytes.
// Traps: colour tables shorter than the depth allows, a colour table before
// the pixels of direct-colour files, OS/2 2.x reusing compression codes 3
// and 4 for its own schemes, RLE runs and deltas that point outside the image.
#include "platform/graphics/BmpCodec.h"

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"

#include "platform/core/Streams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace
{

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

[[noreturn]] void invalid()
{
    throw EInvalidGraphic(msg::InvalidBitmap);
}

// A channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m = 0)
        : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
            if (bits > 8) { // keep the top 8 bits of wide channels
                shift += bits - 8;
                bits = 8;
            }
        }
    }
    uint8_t operator()(uint32_t v) const
    {
        if (bits == 0)
            return 0;
        const uint32_t x = (v >> shift) & ((1u << bits) - 1);
        // Replicate the bits to fill a byte: 5 bits 0x1F give 0xFF.
        uint32_t out = 0;
        int filled = 0;
        while (filled < 8) {
            out = (out << bits) | x;
            filled += bits;
        }
        return static_cast<uint8_t>(out >> (filled - 8));
    }
};

struct Header {
    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = { 0, 0, 0, 0 };
    bool hasMasks = false;
    size_t headerSize = 0;
    bool core = false; // OS/2 1.x: 3-byte colour table entries
};

Header readHeader(ByteReader& r)
{
    Header h;
    h.headerSize = r.U32LE();
    if (h.headerSize == 12) {
        h.core = true;
        h.width = r.U16LE(); // unsigned here, and always bottom-up
        h.height = r.U16LE();
        if (r.U16LE() != 1)
            invalid();
        h.bitCount = r.U16LE();
        return h;
    }
    if (h.headerSize < 16 || h.headerSize > 1024)
        invalid();
    const size_t start = r.Position() - 4;
    h.width = r.S32LE();
    h.height = r.S32LE();
    r.U16LE(); // planes: some writers leave it 0; it does not matter for the pixels
    h.bitCount = r.U16LE();
    if (h.headerSize >= 20)
        h.compression = r.U32LE();
    if (h.headerSize >= 36) {
        r.U32LE(); // image size
        r.U32LE(); // horizontal resolution
        r.U32LE(); // vertical resolution
        h.colorsUsed = r.U32LE();
    }
    // OS/2 2.x headers may stop after any field; the Windows ones have fixed
    // sizes. OS/2 puts its own codes in the compression field: 3 means
    // Huffman 1-D and 4 RLE24 there, which we do not read.
    const bool windows = h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 || h.headerSize == 108
        || h.headerSize == 124;
    if (!windows && (h.compression == 3 || h.compression == 4))
        throw EInvalidGraphic("OS/2 compressed bitmaps are not supported");
    if (h.headerSize >= 52 && windows) {
        r.Seek(start + 40);
        for (int i = 0; i < (h.headerSize >= 56 ? 4 : 3); ++i)
            h.masks[i] = r.U32LE();
        h.hasMasks = true;
    }
    r.Seek(start + h.headerSize);
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    return h;
}

TPixelFormat formatFor(int bitCount)
{
    switch (bitCount) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    default:
        return pf24bit;
    }
}

// RLE4 and RLE8. Pixels the file never sets (skipped by deltas, ends of
// lines or an early end of bitmap) stay index 0. Positions are kept inside
// the image, so no count from the file can make them overflow. Data that
// ends before the end-of-bitmap code while rows are missing is truncated.
void decodeRle(ByteReader& r, const Header& h, TBitmap& bmp)
{
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    const bool four = h.compression == BI_RLE4;
    int x = 0;
    int fileRow = 0;
    auto rowOf = [&](int fr) { return bmp.ScanLine(h.topDown ? fr : height - 1 - fr); };
    uint8_t* row = rowOf(0);
    auto put = [&](uint8_t index) {
        if (x >= width)
            return; // runs past the right edge are cut off
        if (four) {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((index & 0xF) << shift));
        } else {
            row[x] = index;
        }
        ++x;
    };
    for (;;) {
        if (r.AtEnd()) {
            // Data that stops before the end-of-bitmap code is cut short,
            // unless the last row is complete already.
            if (fileRow < height - 1 || x < width)
                invalid();
            return;
        }
        const uint8_t count = r.U8();
        const uint8_t value = r.U8();
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? (value & 0xF) : (value >> 4)) : value);
            continue;
        }
        if (value == 1) // end of bitmap
            return;
        if (value == 0 || value == 2) { // end of line, or delta right and down
            const int right = value == 2 ? r.U8() : 0;
            const int down = value == 2 ? r.U8() : 1;
            x = value == 2 ? std::min(x + right, width) : 0;
            fileRow += down;
            if (fileRow >= height)
                return;
            row = rowOf(fileRow);
            continue;
        }
        // An absolute run of `value` pixels, padded to a 16-bit boundary.
        const int bytes = four ? (value + 1) / 2 : value;
        auto data = r.Take(static_cast<size_t>(bytes));
        for (int i = 0; i < value && x < width; ++i)
            put(four ? ((i & 1) ? (data[i / 2] & 0xF) : (data[i / 2] >> 4)) : data[i]);
        if (bytes & 1)
            r.Skip(std::min<size_t>(1, r.Remaining()));
    }
}

// `height` rows of `stride` bytes in file order, read by read(row) into
// bits laid out top-down with the same stride. `available` bytes are there
// to read: the rows must be, before the bitmap is allocated.
template <typename Read>
TPixelBuffer readRowsWith(const Header& h, size_t stride, size_t available, Read read)
{
    const size_t height = static_cast<size_t>(h.height);
    if (stride * height > available)
        invalid();
    TPixelBuffer bits(stride * height); // every byte is read in below
    for (size_t fileRow = 0; fileRow < height; ++fileRow) {
        const size_t y = h.topDown ? fileRow : height - 1 - fileRow;
        read(bits.data() + y * stride);
    }
    return bits;
}

TPixelBuffer readRows(ByteReader& r, const Header& h, size_t stride)
{
    return readRowsWith(
        h, stride, r.Remaining(), [&](uint8_t* row) { std::memcpy(row, r.Take(stride).data(), stride); });
}

// Where the pixels start, from a file header ("BM", size, two reserved
// words, offset); none when the bytes do not start one.
std::optional<uint32_t> pixelOffset(std::span<const uint8_t> file)
{
    if (file.size() < 14 || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    ByteReader r(file);
    r.Skip(10);
    return r.U32LE();
}

// What a DIB says before its pixels. The reader is left where the rows start.
struct Dib {
    Header h;
    std::vector<TRGBQuad> table; // indexed formats only
    size_t afterHeader = 0; // where the colour table would start
    bool empty = false; // no pixels: a side of 0
};

Dib readDibHead(ByteReader& r, size_t pixelOffset)
{
    Dib d;
    Header& h = d.h;
    h = readHeader(r);
    if (h.width <= 0 || h.height <= 0) {
        if (h.width == 0 || h.height == 0) {
            d.empty = true;
            return d;
        }
        invalid();
    }
    try {
        CheckBitmapSize(h.width, h.height);
    } catch (const EInvalidGraphicOperation& e) {
        throw EInvalidGraphic(e.Message);
    }
    const int bc = h.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
        invalid();
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    if ((h.compression == BI_RLE8 && bc != 8) || (h.compression == BI_RLE4 && bc != 4))
        invalid();
    const bool fields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;
    if (!rle && !fields && h.compression != BI_RGB)
        throw EInvalidGraphic("Unsupported bitmap compression");
    if (fields && (bc != 16 && bc != 32))
        invalid();
    if (fields && !h.hasMasks) {
        // Masks follow a 40-byte header.
        for (int i = 0; i < (h.compression == BI_ALPHABITFIELDS ? 4 : 3); ++i)
            h.masks[i] = r.U32LE();
    }

    // Colour table: as many entries as the file says (or the depth allows),
    // never more than are really there before the pixels. Direct-colour
    // files may carry one too (a display hint): it is stepped over.
    d.afterHeader = r.Position();
    const size_t entrySize = h.core ? 3 : 4;
    const size_t room
        = pixelOffset > r.Position() ? (pixelOffset - r.Position()) / entrySize : r.Remaining() / entrySize;
    const size_t declared = h.colorsUsed != 0 ? h.colorsUsed : bc <= 8 ? size_t { 1 } << bc : 0;
    const size_t inFile = std::min(declared, room);
    if (bc <= 8) {
        const size_t entries = std::min(inFile, size_t { 1 } << bc);
        for (size_t i = 0; i < entries; ++i) {
            TRGBQuad q;
            q.rgbBlue = r.U8();
            q.rgbGreen = r.U8();
            q.rgbRed = r.U8();
            if (!h.core)
                r.U8();
            d.table.push_back(q);
        }
        if (d.table.empty())
            d.table = DefaultColorTable(formatFor(bc));
    }
    r.Skip((inFile - std::min(inFile, d.table.size())) * entrySize);
    // The file header's offset of the pixels wins wherever it is plausible.
    if (pixelOffset != 0 && pixelOffset >= d.afterHeader && pixelOffset <= r.Size())
        r.Seek(pixelOffset);
    return d;
}

// Red, green and blue masks of a 16- or 32-bit DIB; 16-bit BI_RGB is 5-5-5.
std::array<uint32_t, 3> rgbMasks(const Header& h)
{
    if (h.bitCount == 16 && h.compression == BI_RGB)
        return { 0x7C00, 0x03E0, 0x001F };
    return { h.masks[0], h.masks[1], h.masks[2] };
}

// The format whose rows are those of the file as they are, none when the
// rows need decoding (runs, or masks the bitmap formats do not have).
std::optional<TPixelFormat> directFormat(const Header& h)
{
    const int bc = h.bitCount;
    if (bc <= 8)
        return h.compression == BI_RGB ? std::optional(formatFor(bc)) : std::nullopt;
    if (bc == 24)
        return pf24bit;
    if (bc == 32)
        return h.compression == BI_RGB ? std::optional(pf32bit) : std::nullopt;
    const auto masks = rgbMasks(h);
    if (masks == std::array<uint32_t, 3> { 0x7C00, 0x03E0, 0x001F })
        return pf15bit;
    if (masks == std::array<uint32_t, 3> { 0xF800, 0x07E0, 0x001F })
        return pf16bit;
    return std::nullopt;
}

// 16- and 32-bit rows with other masks, through the masks to 24 bits.
std::vector<uint8_t> readMasked(ByteReader& r, const Header& h)
{
    const int width = static_cast<int>(h.width);
    const size_t height = static_cast<size_t>(h.height);
    const int bc = h.bitCount;
    const auto masks = rgbMasks(h);
    const Channel cr(masks[0]), cg(masks[1]), cb(masks[2]);
    const size_t fileStride = static_cast<size_t>(((int64_t { width } * bc + 31) / 32) * 4);
    const TPixelBuffer packed = readRows(r, h, fileStride);
    const size_t outStride = static_cast<size_t>(RowStride(width, pf24bit));
    std::vector<uint8_t> bits(outStride * height);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* data = packed.data() + y * fileStride;
        uint8_t* out = bits.data() + y * outStride;
        for (int x = 0; x < width; ++x) {
            uint32_t v;
            if (bc == 16)
                v = data[2 * x] | (data[2 * x + 1] << 8);
            else
                v = data[4 * x] | (data[4 * x + 1] << 8) | (data[4 * x + 2] << 16)
                    | (uint32_t { data[4 * x + 3] } << 24);
            out[3 * x] = cb(v);
            out[3 * x + 1] = cg(v);
            out[3 * x + 2] = cr(v);
        }
    }
    return bits;
}

// A plain file's rows read from the stream straight into the bitmap's
// pixels, its headers already in `head` (up to the pixels). None when
// DecodeBmp has to see the whole file: rows to decode, or headers that are
// damaged or odd (a colour table that would reach into the pixels).
std::optional<TBitmap> readPlainRows(TStream& stream, std::span<const uint8_t> head, size_t length)
{
    const size_t pixelOffset = head.size() - 14;
    Dib d;
    std::optional<TPixelFormat> format;
    try {
        ByteReader r(head.subspan(14), msg::InvalidBitmap);
        d = readDibHead(r, pixelOffset);
        if (d.empty || r.Position() != pixelOffset || (d.h.bitCount <= 8 && d.afterHeader >= pixelOffset))
            return std::nullopt;
        format = directFormat(d.h);
    } catch (const Exception&) {
        return std::nullopt;
    }
    if (!format)
        return std::nullopt;
    const int width = static_cast<int>(d.h.width);
    const auto stride = static_cast<size_t>(RowStride(width, *format));
    TPixelBuffer bits = readRowsWith(d.h, stride, length - head.size(),
        [&](uint8_t* row) { stream.ReadBuffer(row, static_cast<int64_t>(stride)); });
    TBitmap bmp;
    bmp.Adopt(width, static_cast<int>(d.h.height), *format, std::move(bits), std::move(d.table));
    return bmp;
}

// The colour table's entries as written: the bitmap's own, for indexed formats.
uint32_t tableEntries(const TBitmap& bitmap)
{
    return IsIndexed(bitmap.PixelFormat()) ? static_cast<uint32_t>(bitmap.ColorTable().size()) : 0;
}

// The bytes before the rows: both headers, the masks of 5-6-5 and the table.
uint32_t headSize(const TBitmap& bitmap)
{
    return 14 + 40 + (bitmap.PixelFormat() == pf16bit ? 12 : 0) + tableEntries(bitmap) * 4;
}

uint32_t imageSize(const TBitmap& bitmap)
{
    return static_cast<uint32_t>(RowStride(bitmap.Width(), bitmap.PixelFormat()))
        * static_cast<uint32_t>(bitmap.Height());
}

// Everything of the plain BMP file before its rows.
std::vector<uint8_t> bmpHead(const TBitmap& bitmap)
{
    TPixelFormat format = bitmap.PixelFormat();
    const int bitCount = BitsPerPixel(format);
    const uint32_t entries = tableEntries(bitmap);
    const uint32_t fullTable = IsIndexed(format) ? (1u << bitCount) : 0;
    const bool masks = format == pf16bit;
    const uint32_t offset = headSize(bitmap);

    std::vector<uint8_t> out;
    out.reserve(offset);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageSize(bitmap));
    put16(out, 0);
    put16(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(bitmap.Width()));
    put32(out, static_cast<uint32_t>(bitmap.Height()));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bitCount));
    put32(out, masks ? BI_BITFIELDS : BI_RGB);
    put32(out, imageSize(bitmap));
    put32(out, 0);
    put32(out, 0);
    put32(out, entries == fullTable ? 0 : entries);
    put32(out, 0);
    if (masks) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const TRGBQuad& q = bitmap.ColorTable()[i];
        out.push_back(q.rgbBlue);
        out.push_back(q.rgbGreen);
        out.push_back(q.rgbRed);
        out.push_back(0);
    }
    return out;
}

} // namespace

void EncodeBmp(const TBitmap& bitmap, const std::function<void(std::span<const uint8_t>)>& put)
{
    put(bmpHead(bitmap));
    const size_t stride = static_cast<size_t>(bitmap.BytesPerRow());
    for (int y = bitmap.Height() - 1; y >= 0; --y)
        put({ bitmap.ScanLine(y), stride });
}

std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    std::vector<uint8_t> out;
    out.reserve(BmpFileSize(bitmap));
    EncodeBmp(
        bitmap, [&](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

uint32_t BmpFileSize(const TBitmap& bitmap)
{
    return headSize(bitmap) + imageSize(bitmap);
}

void WriteBmp(const TBitmap& bitmap, TStream& stream)
{
    EncodeBmp(bitmap, [&](std::span<const uint8_t> piece) {
        stream.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
    });
}

TBitmap DecodeBmp(std::span<const uint8_t> file)
{
    const auto offset = pixelOffset(file);
    if (!offset)
        invalid();
    return DecodeDib(file.subspan(14), *offset >= 14 ? *offset - 14 : 0);
}

TBitmap DecodeDib(std::span<const uint8_t> dib, size_t pixelOffset, size_t* pixelsEnd)
{
    ByteReader r(dib, msg::InvalidBitmap);
    const Dib d = readDibHead(r, pixelOffset);
    // One bitmap returned from every path, so it is built in place, never copied.
    TBitmap bmp;
    if (d.empty)
        return bmp;
    const Header& h = d.h;
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    if (const auto format = directFormat(h)) {
        const size_t stride = static_cast<size_t>(RowStride(width, *format));
        bmp.Adopt(width, height, *format, readRows(r, h, stride), d.table);
    } else if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        const TPixelFormat indexed = formatFor(h.bitCount);
        const size_t stride = static_cast<size_t>(RowStride(width, indexed));
        // Zeroed: pixels the runs skip are index 0.
        bmp.Adopt(
            width, height, indexed, std::vector<uint8_t>(stride * static_cast<size_t>(height)), d.table);
        decodeRle(r, h, bmp);
    } else {
        bmp.Adopt(width, height, pf24bit, readMasked(r, h), {});
    }
    if (pixelsEnd)
        *pixelsEnd = r.Position();
    return bmp;
}

TBitmap ReadBmp(TStream& stream, size_t length)
{
    std::vector<uint8_t> file(std::min<size_t>(length, 14));
    stream.ReadBuffer(file.data(), static_cast<int64_t>(file.size()));
    if (const auto offset = pixelOffset(file); offset && *offset > 14 && *offset <= length) {
        file.resize(*offset);
        stream.ReadBuffer(file.data() + 14, static_cast<int64_t>(*offset - 14));
        if (auto bmp = readPlainRows(stream, file, length))
            return std::move(*bmp);
    }
    const size_t have = file.size();
    file.resize(length);
    stream.ReadBuffer(file.data() + have, static_cast<int64_t>(length - have));
    return DecodeBmp(file);
}
