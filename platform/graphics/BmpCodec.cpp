#include "platform/graphics/BmpCodec.h"

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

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

[[noreturn]] void invalid() { throw EInvalidGraphic(msg::InvalidBitmap); }

// A channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m = 0) : mask(m)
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
    uint32_t masks[4] = {0, 0, 0, 0};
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
        h.width = r.U16LE();
        h.height = r.S16LE();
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
    // OS/2 2.x headers (16 or 64 bytes) put their own compression codes here;
    // 3 means Huffman 1-D and 4 RLE24 there, which we do not read.
    const bool os2v2 = h.headerSize == 64 || h.headerSize == 16;
    if (os2v2 && (h.compression == 3 || h.compression == 4))
        throw EInvalidGraphic("OS/2 compressed bitmaps are not supported");
    if (h.headerSize >= 52 && !os2v2) {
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
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    default: return pf24bit;
    }
}

void decodeRle(ByteReader& r, const Header& h, TBitmap& bmp)
{
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    const bool four = h.compression == BI_RLE4;
    // Pixels the file never sets stay index 0.
    for (int y = 0; y < height; ++y)
        std::memset(bmp.ScanLine(y), 0, static_cast<size_t>(bmp.BytesPerRow()));
    auto put = [&](int x, int fileRow, uint8_t index) {
        if (x < 0 || x >= width || fileRow < 0 || fileRow >= height)
            return; // runs past the edge are cut off, not written
        const int y = h.topDown ? fileRow : height - 1 - fileRow;
        uint8_t* row = bmp.ScanLine(y);
        if (four) {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((index & 0xF) << shift));
        } else {
            row[x] = index;
        }
    };
    int x = 0;
    int fileRow = 0;
    while (!r.AtEnd() && fileRow < height) {
        const uint8_t count = r.U8();
        const uint8_t value = r.U8();
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(x++, fileRow, four ? ((i & 1) ? (value & 0xF) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++fileRow;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            x += r.U8();
            fileRow += r.U8();
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            const int bytes = four ? (value + 1) / 2 : value;
            auto data = r.Take(static_cast<size_t>(bytes));
            for (int i = 0; i < value; ++i)
                put(x++, fileRow, four ? ((i & 1) ? (data[i / 2] & 0xF) : (data[i / 2] >> 4)) : data[i]);
            if (bytes & 1)
                r.Skip(1);
        }
    }
}

} // namespace

std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    TPixelFormat format = bitmap.PixelFormat();
    const bool indexed = format == pf1bit || format == pf4bit || format == pf8bit;
    const int bitCount = BitsPerPixel(format);
    const int stride = RowStride(bitmap.Width(), format);
    const uint32_t tableEntries = indexed ? static_cast<uint32_t>(bitmap.ColorTable().size()) : 0;
    const uint32_t fullTable = indexed ? (1u << bitCount) : 0;
    const bool masks = format == pf16bit;
    const uint32_t offset = 14 + 40 + (masks ? 12 : 0) + tableEntries * 4;
    const uint32_t imageSize = static_cast<uint32_t>(stride) * static_cast<uint32_t>(bitmap.Height());
    const uint32_t fileSize = offset + imageSize;

    std::vector<uint8_t> out;
    out.reserve(fileSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, fileSize);
    put16(out, 0);
    put16(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(bitmap.Width()));
    put32(out, static_cast<uint32_t>(bitmap.Height()));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bitCount));
    put32(out, masks ? BI_BITFIELDS : BI_RGB);
    put32(out, imageSize);
    put32(out, 0);
    put32(out, 0);
    put32(out, tableEntries == fullTable ? 0 : tableEntries);
    put32(out, 0);
    if (masks) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    for (uint32_t i = 0; i < tableEntries; ++i) {
        const TRGBQuad& q = bitmap.ColorTable()[i];
        out.push_back(q.rgbBlue);
        out.push_back(q.rgbGreen);
        out.push_back(q.rgbRed);
        out.push_back(0);
    }
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.ScanLine(y);
        out.insert(out.end(), row, row + stride);
    }
    return out;
}

TBitmap DecodeBmp(std::span<const uint8_t> file)
{
    ByteReader r(file, msg::InvalidBitmap);
    if (file.size() < 14 || file[0] != 'B' || file[1] != 'M')
        invalid();
    r.Skip(10);
    const uint32_t offset = r.U32LE();
    return DecodeDib(file.subspan(14), offset >= 14 ? offset - 14 : 0);
}

TBitmap DecodeDib(std::span<const uint8_t> dib, size_t pixelOffset)
{
    ByteReader r(dib, msg::InvalidBitmap);
    Header h = readHeader(r);
    if (h.width <= 0 || h.height <= 0) {
        if (h.width == 0 || h.height == 0)
            return TBitmap();
        invalid();
    }
    CheckBitmapSize(h.width, h.height);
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
    // never more than are really there before the pixels.
    std::vector<TRGBQuad> table;
    if (bc <= 8) {
        const uint32_t maxEntries = 1u << bc;
        uint32_t entries = h.colorsUsed != 0 ? std::min(h.colorsUsed, maxEntries) : maxEntries;
        const size_t entrySize = h.core ? 3 : 4;
        const size_t limit = pixelOffset > r.Position() ? (pixelOffset - r.Position()) / entrySize
                                                        : r.Remaining() / entrySize;
        entries = static_cast<uint32_t>(std::min<size_t>(entries, limit));
        for (uint32_t i = 0; i < entries; ++i) {
            TRGBQuad q;
            q.rgbBlue = r.U8();
            q.rgbGreen = r.U8();
            q.rgbRed = r.U8();
            if (!h.core)
                r.U8();
            table.push_back(q);
        }
        if (table.empty())
            table = DefaultColorTable(formatFor(bc));
    }
    if (pixelOffset != 0 && pixelOffset >= r.Position() && pixelOffset <= dib.size())
        r.Seek(pixelOffset);

    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height);
    TBitmap bmp;
    if (bc <= 8) {
        const TPixelFormat format = formatFor(bc);
        const int stride = RowStride(width, format);
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
        TBitmap tmp;
        tmp.Adopt(width, height, format, std::move(bits), table);
        if (rle) {
            decodeRle(r, h, tmp);
        } else {
            for (int fileRow = 0; fileRow < height; ++fileRow) {
                auto data = r.Take(static_cast<size_t>(stride));
                const int y = h.topDown ? fileRow : height - 1 - fileRow;
                std::memcpy(tmp.ScanLine(y), data.data(), static_cast<size_t>(stride));
            }
        }
        return tmp;
    }

    const int fileStride = static_cast<int>(((int64_t{width} * bc + 31) / 32) * 4);
    if (bc == 24 || (bc == 32 && !fields)) {
        const TPixelFormat format = bc == 24 ? pf24bit : pf32bit;
        std::vector<uint8_t> bits(static_cast<size_t>(fileStride) * height);
        for (int fileRow = 0; fileRow < height; ++fileRow) {
            auto data = r.Take(static_cast<size_t>(fileStride));
            const int y = h.topDown ? fileRow : height - 1 - fileRow;
            std::memcpy(bits.data() + static_cast<size_t>(y) * fileStride, data.data(), data.size());
        }
        bmp.Adopt(width, height, format, std::move(bits), {});
        return bmp;
    }

    // 16 bits, and 32 bits with masks: through the masks to 24 or 32 bits.
    uint32_t red = h.masks[0], green = h.masks[1], blue = h.masks[2];
    if (!fields) { // 16-bit BI_RGB is 5-5-5
        red = 0x7C00;
        green = 0x03E0;
        blue = 0x001F;
    }
    if (bc == 16 && !fields) {
        std::vector<uint8_t> bits(static_cast<size_t>(fileStride) * height);
        for (int fileRow = 0; fileRow < height; ++fileRow) {
            auto data = r.Take(static_cast<size_t>(fileStride));
            const int y = h.topDown ? fileRow : height - 1 - fileRow;
            std::memcpy(bits.data() + static_cast<size_t>(y) * fileStride, data.data(), data.size());
        }
        bmp.Adopt(width, height, pf15bit, std::move(bits), {});
        return bmp;
    }
    if (bc == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
        std::vector<uint8_t> bits(static_cast<size_t>(fileStride) * height);
        for (int fileRow = 0; fileRow < height; ++fileRow) {
            auto data = r.Take(static_cast<size_t>(fileStride));
            const int y = h.topDown ? fileRow : height - 1 - fileRow;
            std::memcpy(bits.data() + static_cast<size_t>(y) * fileStride, data.data(), data.size());
        }
        bmp.Adopt(width, height, pf16bit, std::move(bits), {});
        return bmp;
    }
    const Channel cr(red), cg(green), cb(blue);
    const int outStride = RowStride(width, pf24bit);
    std::vector<uint8_t> bits(static_cast<size_t>(outStride) * height);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        auto data = r.Take(static_cast<size_t>(fileStride));
        const int y = h.topDown ? fileRow : height - 1 - fileRow;
        uint8_t* out = bits.data() + static_cast<size_t>(y) * outStride;
        for (int x = 0; x < width; ++x) {
            uint32_t v;
            if (bc == 16)
                v = data[2 * x] | (data[2 * x + 1] << 8);
            else
                v = data[4 * x] | (data[4 * x + 1] << 8) | (data[4 * x + 2] << 16) | (uint32_t{data[4 * x + 3]} << 24);
            out[3 * x] = cb(v);
            out[3 * x + 1] = cg(v);
            out[3 * x + 2] = cr(v);
        }
    }
    bmp.Adopt(width, height, pf24bit, std::move(bits), {});
    return bmp;
}
