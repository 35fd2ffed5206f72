// Truevision TGA (.tga, and the .icb, .vda, .vst and .win of the Truevision
// boards).
//
// Layout: an 18-byte little-endian header (ID length, colour map type, image
// type, colour map first index, length and entry size, origin, width,
// height, pixel depth, descriptor), the image ID, the colour map, then the
// pixels: raw, or RLE packets (a header byte whose top bit marks a run of one
// repeated pixel, the low 7 bits one less than the count). Pixels are 1 to 4
// bytes, blue first. The descriptor's bit 5 puts row 0 at the top, bit 4
// column 0 at the right; by default row 0 is the bottom row.
// Traps: packets that run across rows (the format allows it in practice, so
// the pixels are read as one stream), colour maps that start at an index
// other than 0, 15/16-bit colour map entries, and packets that run past the
// last pixel (cut off).
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include "platform/core/ByteReader.h"

#include <cstring>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "TGA image";

// A 15/16-bit value A RRRRR GGGGG BBBBB as blue, green, red, each widened
// by repeating its top bits, as the 15-bit bitmap format shows them.
TRGBQuad from555(uint32_t v)
{
    auto widen = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    return TRGBQuad { widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31), 0 };
}

} // namespace

TBitmap DecodeTga(std::span<const uint8_t> file)
{
    ByteReader r(file, Truncated(kKind));
    const uint8_t idLength = r.U8();
    const uint8_t mapType = r.U8();
    const uint8_t imageType = r.U8();
    const uint16_t mapFirst = r.U16LE();
    const uint16_t mapLength = r.U16LE();
    const uint8_t mapEntryBits = r.U8();
    r.Skip(4); // origin on the screen
    const uint16_t width = r.U16LE();
    const uint16_t height = r.U16LE();
    const uint8_t depth = r.U8();
    const uint8_t descriptor = r.U8();

    const bool rle = imageType >= 9 && imageType <= 11;
    const int kind = rle ? imageType - 8 : imageType; // 1 colour-mapped, 2 true colour, 3 grey
    if (kind < 1 || kind > 3 || mapType > 1)
        Fail(kKind, "not a TGA file of a known kind");
    if (kind == 1 && (mapType != 1 || mapLength == 0 || (depth != 8 && depth != 16)))
        Fail(kKind, "bad colour map");
    if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        Fail(kKind, "bad pixel depth");
    if (kind == 3 && depth != 8 && depth != 16)
        Fail(kKind, "bad pixel depth");
    if (mapType == 1 && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
        Fail(kKind, "bad colour map entry size");
    if (width == 0 || height == 0)
        Fail(kKind, "the image is empty");
    CheckImageSize(width, height);

    r.Skip(idLength);
    std::vector<TRGBQuad> map;
    if (mapType == 1) {
        const size_t entryBytes = (mapEntryBits + 7u) / 8u;
        auto bytes = r.Take(entryBytes * mapLength);
        if (kind == 1) {
            map.reserve(mapLength);
            for (size_t i = 0; i < mapLength; ++i) {
                const uint8_t* e = bytes.data() + i * entryBytes;
                map.push_back(
                    entryBytes == 2 ? from555(e[0] | (e[1] << 8u)) : TRGBQuad { e[0], e[1], e[2], 0 });
            }
        }
    }

    // The pixels in file order, one stream.
    const size_t bpp = (depth + 7u) / 8u;
    const size_t count = size_t { width } * height;
    const size_t total = count * bpp;
    // A run packet gives at most 128 pixels for 1 + bpp bytes: refuse before
    // allocating what the data cannot fill.
    if (rle ? (r.Remaining() / (1 + bpp) + 1) * 128 < count : r.Remaining() < total)
        r.Fail();
    std::vector<uint8_t> pixels;
    if (!rle) {
        auto data = r.Take(total);
        pixels.assign(data.begin(), data.end());
    } else {
        pixels.resize(total);
        size_t done = 0;
        while (done < total) {
            const uint8_t header = r.U8();
            const size_t n = std::min<size_t>((header & 0x7Fu) + 1u, (total - done) / bpp);
            if (header & 0x80) {
                auto value = r.Take(bpp);
                for (size_t i = 0; i < n; ++i)
                    std::memcpy(pixels.data() + done + i * bpp, value.data(), bpp);
                done += n * bpp;
            } else {
                // A literal packet that runs past the last pixel still takes its bytes.
                auto data = r.Take(((header & 0x7Fu) + 1u) * bpp);
                std::memcpy(pixels.data() + done, data.data(), n * bpp);
                done += n * bpp;
            }
        }
    }

    TPixelFormat format = pf8bit;
    std::vector<TRGBQuad> table;
    bool lookup = false; // colour-mapped pixels turned into 24-bit colours
    if (kind == 1) {
        // 8-bit indices into a map that fits 256 entries stay indexed; others are looked up.
        lookup = depth == 16 || size_t { mapFirst } + mapLength > 256;
        if (lookup) {
            format = pf24bit;
        } else {
            table.assign(mapFirst, TRGBQuad {});
            table.insert(table.end(), map.begin(), map.end());
        }
    } else if (kind == 2) {
        format = depth <= 16 ? pf15bit : depth == 24 ? pf24bit : pf32bit;
    } else {
        format = depth == 8 ? pf8bit : pf32bit; // grey with alpha
        if (depth == 8)
            table = GreyTable(256);
    }

    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    BitmapRows out(width, height, format);
    const int outBytes = BitsPerPixel(format) / 8;
    for (size_t fileRow = 0; fileRow < height; ++fileRow) {
        const uint8_t* in = pixels.data() + fileRow * width * bpp;
        uint8_t* row = out.Row(static_cast<int>(topDown ? fileRow : height - 1 - fileRow));
        if (lookup) {
            for (size_t x = 0; x < width; ++x) {
                const uint32_t index = bpp == 2 ? in[2 * x] | (in[2 * x + 1] << 8u) : in[x];
                const TRGBQuad c = index >= mapFirst && index - mapFirst < map.size() ? map[index - mapFirst]
                                                                                      : TRGBQuad {};
                row[3 * x] = c.rgbBlue;
                row[3 * x + 1] = c.rgbGreen;
                row[3 * x + 2] = c.rgbRed;
            }
        } else if (kind == 3 && depth == 16) {
            for (size_t x = 0; x < width; ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = in[2 * x];
                row[4 * x + 3] = in[2 * x + 1];
            }
        } else {
            std::memcpy(row, in, size_t { width } * bpp);
        }
        if (rightToLeft)
            MirrorRow(row, width, outBytes);
    }
    return out.Finish(std::move(table));
}
