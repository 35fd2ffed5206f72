// Windows icons (.ico): the largest, deepest image, as ARGB32.
//
// Layout: a 6-byte directory header (0, type 1, count), 16-byte entries
// (width, height, colours, planes, bit count, byte count, offset), then the
// images: a PNG file, or a DIB without file header whose height counts the
// colour rows and the AND mask rows together, followed by the 1-bit AND
// mask (set bits are transparent).
// The entry is chosen by the size and depth its own image header declares,
// not by the directory, which writers often leave at 0. A 32-bit image
// carries its own alpha; one whose alpha is all 0 is an old icon that
// relies on its mask alone.
// Icons are small: the directory cannot even say more than 256 a side, and
// no writer makes entries above a few thousand. Bigger declared sizes are
// not candidates, so a few hundred bytes of run-length data cannot make the
// reader fill a quarter of a billion pixels.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include "platform/core/ByteReader.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/common/PngFormat.h"

#include <cstring>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Icon image";
constexpr uint32_t kMaxIconSide = 4096;

struct Entry {
    std::span<const uint8_t> data;
    bool png = false;
    uint64_t area = 0; // from 32-bit sizes: never overflows
    int bits = 0;
};

uint32_t be32(const uint8_t* p)
{
    return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
}
uint32_t le32(const uint8_t* p)
{
    return uint32_t { p[3] } << 24 | uint32_t { p[2] } << 16 | uint32_t { p[1] } << 8 | p[0];
}

// Reads size and depth from the image's own header; false when there is none.
bool describe(Entry& e)
{
    const auto& d = e.data;
    if (d.size() >= 29 && StartsAsPng(d)) {
        e.png = true;
        static const int channels[7] = { 1, 0, 3, 1, 2, 0, 4 };
        const int type = d[25];
        const uint32_t width = be32(d.data() + 16);
        const uint32_t height = be32(d.data() + 20);
        if (width > kMaxIconSide || height > kMaxIconSide)
            return false;
        e.area = uint64_t { width } * height;
        e.bits = d[24] * (type <= 6 ? channels[type] : 0);
        return true;
    }
    if (d.size() >= 16 && le32(d.data()) >= 40) {
        const auto width = static_cast<int32_t>(le32(d.data() + 4));
        const auto height = static_cast<int32_t>(le32(d.data() + 8));
        if (width <= 0 || height <= 0 || uint32_t(width) > kMaxIconSide
            || uint32_t(height / 2) > kMaxIconSide)
            return false;
        e.area = uint64_t(width) * uint64_t(height / 2);
        e.bits = d[14] | (d[15] << 8);
        return true;
    }
    if (d.size() >= 12 && le32(d.data()) == 12) {
        const uint32_t width = d[4] | (d[5] << 8);
        const uint32_t height = (d[6] | (d[7] << 8)) / 2;
        if (width > kMaxIconSide || height > kMaxIconSide)
            return false;
        e.area = uint64_t { width } * height;
        e.bits = d[10] | (d[11] << 8);
        return true;
    }
    return false;
}

QImage fromBitmap(const TBitmap& bmp)
{
    QImage image(bmp.Width(), bmp.Height(), QImage::Format_ARGB32);
    if (image.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    std::vector<uint8_t> bgr(static_cast<size_t>(bmp.Width()) * 3);
    for (int y = 0; y < bmp.Height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bmp.PixelFormat() == pf32bit) {
            // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
            const uint8_t* in = bmp.ScanLine(y);
            for (int x = 0; x < bmp.Width(); ++x)
                out[x] = qRgba(in[4 * x + 2], in[4 * x + 1], in[4 * x], in[4 * x + 3]);
        } else {
            bmp.ReadRowBGR(y, bgr.data());
            for (int x = 0; x < bmp.Width(); ++x)
                out[x] = qRgb(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
        }
    }
    return image;
}

QImage decodeDibEntry(std::span<const uint8_t> data)
{
    // The colour rows are half the declared height; the mask follows them.
    std::vector<uint8_t> dib(data.begin(), data.end());
    const bool core = le32(dib.data()) == 12;
    if (core) {
        const int height = dib[6] | (dib[7] << 8);
        dib[6] = static_cast<uint8_t>(height / 2);
        dib[7] = static_cast<uint8_t>((height / 2) >> 8);
    } else {
        const auto height = static_cast<int32_t>(le32(dib.data() + 8));
        const uint32_t half = static_cast<uint32_t>(height / 2);
        for (int i = 0; i < 4; ++i)
            dib[8 + i] = static_cast<uint8_t>(half >> (8 * i));
    }
    size_t maskStart = 0;
    const TBitmap colours = DecodeDib(dib, 0, &maskStart);
    if (colours.Empty())
        Fail(kKind, "the image is empty");
    QImage image = fromBitmap(colours);
    const int w = image.width();
    const int h = image.height();

    bool hasAlpha = false;
    if (colours.PixelFormat() == pf32bit)
        for (int y = 0; y < h && !hasAlpha; ++y)
            for (int x = 0; x < w && !hasAlpha; ++x)
                hasAlpha = qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) != 0;
    const size_t maskStride = static_cast<size_t>((w + 31) / 32) * 4;
    const bool maskThere
        = maskStart <= dib.size() && maskStride * static_cast<size_t>(h) <= dib.size() - maskStart;
    if (hasAlpha)
        return image; // the mask adds nothing to an alpha channel
    if (!maskThere)
        Fail(kKind, "the mask is missing");
    for (int y = 0; y < h; ++y) {
        // Mask rows run bottom-up, as the colour rows of a DIB do.
        const uint8_t* mask = dib.data() + maskStart + static_cast<size_t>(h - 1 - y) * maskStride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool clear = (mask[x >> 3] >> (7 - (x & 7))) & 1;
            out[x] = (out[x] & 0x00FFFFFFu) | (clear ? 0u : 0xFF000000u);
        }
    }
    return image;
}

} // namespace

QImage DecodeIco(std::span<const uint8_t> file)
{
    ByteReader r(file, Truncated(kKind));
    if (file.size() < 6 || r.U16LE() != 0 || r.U16LE() != 1)
        Fail(kKind, "not an icon file");
    const int count = r.U16LE();
    if (count == 0)
        Fail(kKind, "the file holds no image");

    Entry best;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        r.Skip(8); // width, height, colours, reserved, planes, bit count
        const uint32_t size = r.U32LE();
        const uint32_t offset = r.U32LE();
        if (offset >= file.size() || size > file.size() - offset)
            continue; // an entry pointing outside the file is not a candidate
        Entry e { file.subspan(offset, size) };
        if (!describe(e))
            continue;
        if (!found || e.area > best.area || (e.area == best.area && e.bits > best.bits)) {
            best = e;
            found = true;
        }
    }
    if (!found)
        Fail(kKind, "no readable image");
    if (best.png)
        return fromBitmap(DecodePng(best.data));
    return decodeDibEntry(best.data);
}
