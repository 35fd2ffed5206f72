// SGI images (.sgi, .rgb, .rgba, .bw).
//
// Layout: a 512-byte big-endian header (magic 474, storage 0 verbatim or 1
// RLE, bytes per channel 1 or 2, dimension, x size, y size, channels, ...),
// then the channels one after the other, each as rows from the bottom up.
// Verbatim rows follow each other; RLE rows are found through two tables of
// rows x channels 32-bit offsets and lengths after the header. An RLE unit
// (a byte, or a 16-bit value) holds a count in its low 7 bits: with the top
// bit set that many units follow as they are, without it the next unit
// repeats; a count of 0 ends the row.
// Traps: rows may share their data (GIMP's aggressive RLE), offsets and
// lengths point anywhere, runs may overflow the row (refused), a full row
// may lack its end marker, a row may end early (the rest stays 0), and some
// files with 16-bit channels declare a maximum of 255 while using the whole
// range (the high byte is kept).
// One channel gives pf8bit grey, two grey and alpha, three pf24bit, four
// pf32bit with alpha; channels past the fourth are not shown.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include "platform/core/ByteReader.h"

#include <algorithm>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "SGI image";

// Decodes one RLE row of `width` units into 8-bit values (the high byte of
// 16-bit units).
void decodeRow(std::span<const uint8_t> data, int unit, size_t width, uint8_t* out)
{
    ByteReader r(data, Truncated(kKind));
    auto next = [&]() -> uint32_t { return unit == 2 ? r.U16BE() : r.U8(); };
    size_t x = 0;
    // A full row needs no end marker; a row whose data stops short leaves the rest 0.
    while (x < width && r.Remaining() >= static_cast<size_t>(unit)) {
        const uint32_t head = next();
        const size_t count = head & 0x7F;
        if (count == 0)
            return;
        if (count > width - x)
            Fail(kKind, "a run overflows its row");
        if (head & 0x80) {
            for (size_t i = 0; i < count; ++i)
                out[x++] = static_cast<uint8_t>(unit == 2 ? next() >> 8 : next());
        } else {
            const uint32_t v = next();
            std::fill_n(out + x, count, static_cast<uint8_t>(unit == 2 ? v >> 8 : v));
            x += count;
        }
    }
}

} // namespace

TBitmap DecodeSgi(std::span<const uint8_t> file)
{
    ByteReader r(file, Truncated(kKind));
    if (file.size() < 512 || r.U16BE() != 474)
        Fail(kKind, "not an SGI image");
    const uint8_t storage = r.U8();
    const uint8_t unit = r.U8();
    const uint16_t dimension = r.U16BE();
    const size_t width = r.U16BE();
    size_t height = r.U16BE();
    size_t channels = r.U16BE();
    if (storage > 1 || (unit != 1 && unit != 2) || dimension < 1 || dimension > 3)
        Fail(kKind, "unknown storage, depth or dimension");
    if (dimension == 1)
        height = 1;
    if (dimension < 3)
        channels = 1;
    if (width == 0 || height == 0 || channels == 0)
        Fail(kKind, "the image is empty");
    CheckImageSize(static_cast<int64_t>(width), static_cast<int64_t>(height));
    const size_t shown = std::min<size_t>(channels, 4);
    const size_t rows = height * shown;

    // Each channel of each row, in file order (bottom row first).
    const size_t planeBytes = width * height;
    if (storage == 0 && 512 + planeBytes * shown * unit > file.size())
        r.Fail();
    // RLE rows may all share the same data, so only the row tables bound
    // the size: they must be there before anything is allocated.
    if (storage == 1 && 512 + height * channels * 8 > file.size())
        r.Fail();
    // Each channel row goes straight to its place in the picture, so the
    // picture is the only large thing held.
    const TPixelFormat format = shown == 1 ? pf8bit : shown == 3 ? pf24bit : pf32bit;
    BitmapRows out(static_cast<int>(width), static_cast<int>(height), format);
    const size_t step = static_cast<size_t>(BitsPerPixel(format) / 8);
    std::vector<uint8_t> line(width);
    auto place = [&](size_t i) {
        const size_t c = i / height, fileRow = i % height;
        uint8_t* row = out.Row(static_cast<int>(height - 1 - fileRow));
        if (shown == 1) {
            std::copy_n(line.data(), width, row);
            return;
        }
        // Grey and alpha fill all three colour bytes; otherwise red, green, blue, alpha.
        for (size_t x = 0; x < width; ++x) {
            uint8_t* px = row + x * step;
            if (shown == 2 && c == 0)
                px[0] = px[1] = px[2] = line[x];
            else if (shown == 2 || c == 3)
                px[3] = line[x];
            else
                px[2 - c] = line[x];
        }
    };
    if (storage == 0) {
        r.Seek(512);
        for (size_t i = 0; i < rows; ++i) {
            for (size_t x = 0; x < width; ++x)
                line[x] = unit == 2 ? static_cast<uint8_t>(r.U16BE() >> 8) : r.U8();
            place(i);
        }
    } else {
        r.Seek(512);
        const size_t tableEntries = height * channels;
        auto starts = r.Take(tableEntries * 4);
        auto lengths = r.Take(tableEntries * 4);
        auto be32 = [](std::span<const uint8_t> t, size_t i) {
            return static_cast<size_t>(uint32_t { t[4 * i] } << 24 | uint32_t { t[4 * i + 1] } << 16
                | uint32_t { t[4 * i + 2] } << 8 | t[4 * i + 3]);
        };
        for (size_t i = 0; i < rows; ++i) {
            const size_t start = be32(starts, i);
            const size_t length = be32(lengths, i);
            if (start > file.size() || length > file.size() - start)
                r.Fail();
            std::fill(line.begin(), line.end(), uint8_t { 0 }); // a row that ends early leaves the rest 0
            decodeRow(file.subspan(start, length), unit, width, line.data());
            place(i);
        }
    }
    return out.Finish(shown == 1 ? GreyTable(256) : std::vector<TRGBQuad> {});
}
