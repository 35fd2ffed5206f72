// ZSoft PCX (.pcx, .pcc) and the Word 5.x screen capture (.scr).
//
// Layout: a 128-byte little-endian header (maker byte 0x0A, or 0xCD for a
// Word capture; version; encoding; bits per pixel of one plane; window
// xmin, ymin, xmax, ymax; resolution; a 16-entry RGB palette; planes; bytes
// per line of one plane; palette kind), then per row the lines of every
// plane one after the other, RLE-coded (a byte of 0xC0 or more repeats the
// next byte, its low 6 bits times) or raw. An 8-bit single-plane image may
// end with 0x0C and a 256-entry RGB palette.
// Traps: the bytes per line come from the header and may be odd (Word
// captures and several other writers pad nothing), runs may cross line ends
// (the rows are read as one stream), 1-bit images ignore the header palette
// (black and white), a Word capture is always RLE-coded.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include "platform/core/ByteReader.h"

#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "PCX image";

} // namespace

TBitmap DecodePcx(std::span<const uint8_t> file)
{
    ByteReader r(file, Truncated(kKind));
    if (file.size() < 128 || (file[0] != 0x0A && file[0] != 0xCD))
        Fail(kKind, "not a PCX file");
    const bool wordCapture = file[0] == 0xCD;
    r.Skip(2);
    const uint8_t encoding = r.U8();
    const int bits = r.U8();
    const int xmin = r.U16LE(), ymin = r.U16LE(), xmax = r.U16LE(), ymax = r.U16LE();
    r.Seek(16);
    auto headerPalette = r.Take(48);
    r.Seek(65);
    const int planes = r.U8();
    const size_t lineBytes = r.U16LE();
    r.Seek(128);

    if (xmax < xmin || ymax < ymin)
        Fail(kKind, "bad image window");
    const int width = xmax - xmin + 1;
    const int height = ymax - ymin + 1;
    CheckImageSize(width, height);
    const bool direct = bits == 8 && (planes == 3 || planes == 4);
    const int indexBits = bits * planes;
    if (!direct && !((bits == 1 || bits == 2 || bits == 4 || bits == 8) && planes >= 1 && indexBits <= 8))
        Fail(kKind, "unsupported bits and planes");
    if (lineBytes * 8 < static_cast<size_t>(width) * bits)
        Fail(kKind, "lines are shorter than the image is wide");
    if (encoding > 1)
        Fail(kKind, "unknown encoding");
    const bool rle = encoding == 1 || wordCapture;

    // The rows of every plane as one stream.
    const size_t rowBytes = lineBytes * static_cast<size_t>(planes);
    const size_t total = rowBytes * static_cast<size_t>(height);
    // A run gives at most 63 bytes for 2: refuse before allocating what the
    // data cannot fill.
    if (rle ? (r.Remaining() / 2 + 1) * 63 < total : r.Remaining() < total)
        r.Fail();
    std::vector<uint8_t> data(total);
    if (!rle) {
        r.Read(data.data(), total);
    } else {
        size_t done = 0;
        while (done < total) {
            uint8_t b = r.U8();
            size_t n = 1;
            if (b >= 0xC0) {
                n = std::min<size_t>(b & 0x3Fu, total - done);
                b = r.U8();
            }
            std::fill_n(data.data() + done, n, b);
            done += n;
        }
    }

    const size_t w = static_cast<size_t>(width);
    if (direct) {
        BitmapRows out(width, height, planes == 3 ? pf24bit : pf32bit);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = data.data() + static_cast<size_t>(y) * rowBytes;
            uint8_t* row = out.Row(y);
            for (size_t x = 0; x < w; ++x)
                for (int p = 0; p < planes; ++p) {
                    // Planes are red, green, blue (, alpha); the bitmap wants blue first.
                    const int at = p < 3 ? 2 - p : 3;
                    row[x * planes + at] = in[p * lineBytes + x];
                }
        }
        return out.Finish();
    }

    std::vector<TRGBQuad> table;
    if (indexBits == 1) {
        table = { TRGBQuad { 0, 0, 0, 0 }, TRGBQuad { 255, 255, 255, 0 } };
    } else if (indexBits <= 4) {
        for (int i = 0; i < 16; ++i)
            table.push_back(
                TRGBQuad { headerPalette[3 * i + 2], headerPalette[3 * i + 1], headerPalette[3 * i], 0 });
        table.resize(size_t { 1 } << indexBits);
    } else if (file.size() >= 128 + 769 && file[file.size() - 769] == 0x0C) {
        const uint8_t* p = file.data() + file.size() - 768;
        for (int i = 0; i < 256; ++i)
            table.push_back(TRGBQuad { p[3 * i + 2], p[3 * i + 1], p[3 * i], 0 });
    } else {
        table = GreyTable(256);
    }

    const TPixelFormat format = IndexedFormat(1 << indexBits);
    BitmapRows out(width, height, format);
    std::vector<uint8_t> indices(w);
    const unsigned mask = (1u << bits) - 1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = data.data() + static_cast<size_t>(y) * rowBytes;
        for (size_t x = 0; x < w; ++x) {
            unsigned index = 0;
            const size_t bit = x * static_cast<size_t>(bits);
            for (int p = 0; p < planes; ++p) {
                const uint8_t byte = in[static_cast<size_t>(p) * lineBytes + bit / 8];
                index |= ((byte >> (8 - bits - bit % 8)) & mask) << (p * bits);
            }
            indices[x] = static_cast<uint8_t>(index);
        }
        PackIndices(indices.data(), width, format, out.Row(y));
    }
    return out.Finish(std::move(table));
}
