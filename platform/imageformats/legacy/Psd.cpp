// Photoshop documents (.psd, .pdd; version 2 is the large document format).
//
// Layout, big-endian: "8BPS", version, 6 reserved bytes, channel count,
// height, width, bits per channel, colour mode; then three sections each led
// by its length (colour mode data: the palette of indexed images; image
// resources; layers and masks, whose length is 64-bit in version 2); then the
// merged image: a compression word and every channel one after the other.
// RLE images first list the packed length of every row of every channel
// (16-bit, 32-bit in version 2), then the PackBits rows.
//
// Traps: the row table's lengths must be summed against the data that is
// there; extra channels (alpha, spot colours) follow the colour channels: an
// RGB image with exactly one extra channel takes it as its alpha (as
// ImageMagick and GIMP write transparency, and as Pillow reads it), other
// extra channels are skipped; CMYK values are stored inverted (255 is no ink).
#include "platform/core/ByteReader.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "platform/imageformats/legacy/Unpack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

using namespace imageformats;
using namespace legacy;

namespace
{

constexpr const char* kKind = "Photoshop image";
const std::string kTruncated = Truncated(kKind);

enum Mode {
    Bitmap = 0,
    Grey = 1,
    Indexed = 2,
    RGBColour = 3,
    CMYK = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9
};

struct Header {
    int version = 1;
    int channels = 0;
    int64_t width = 0, height = 0;
    int depth = 0;
    int mode = 0;
    bool alpha = false; // RGB plus one channel: the fourth is alpha
};

// How many of the stored channels make up the colour image.
int colourChannels(int mode)
{
    switch (mode) {
    case RGBColour:
    case Lab:
        return 3;
    case CMYK:
        return 4;
    default:
        return 1;
    }
}

// Undoes the ZIP-with-prediction filter on one row: each sample is stored
// as the difference from the one to its left (16-bit samples big-endian).
void unpredict(std::span<uint8_t> row, int depth)
{
    if (depth == 8) {
        for (size_t i = 1; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
    } else if (depth == 16) {
        for (size_t i = 2; i + 1 < row.size(); i += 2) {
            const uint16_t prev = static_cast<uint16_t>(row[i - 2] << 8 | row[i - 1]);
            const uint16_t v = static_cast<uint16_t>((row[i] << 8 | row[i + 1]) + prev);
            row[i] = static_cast<uint8_t>(v >> 8);
            row[i + 1] = static_cast<uint8_t>(v);
        }
    }
    // 32-bit prediction works on byte planes; such rows are left as stored.
}

// The 8-bit value of sample x of a row of the plane.
struct Sampler {
    int depth;
    uint8_t operator()(const uint8_t* row, int x) const
    {
        switch (depth) {
        case 8:
            return row[x];
        case 16:
            return Scale16(static_cast<uint32_t>(row[2 * x] << 8 | row[2 * x + 1]));
        default: { // 32-bit float, 0..1
            const uint32_t bits = uint32_t { row[4 * x] } << 24 | uint32_t { row[4 * x + 1] } << 16
                | uint32_t { row[4 * x + 2] } << 8 | row[4 * x + 3];
            const float f = std::bit_cast<float>(bits);
            if (!(f > 0.0f))
                return 0;
            return static_cast<uint8_t>(std::lround(std::min(f, 1.0f) * 255.0f));
        }
        }
    }
};

// Lab (D50, as Photoshop stores it) to sRGB.
std::array<uint8_t, 3> labToRgb(double L, double a, double b)
{
    const double fy = (L + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    auto finv = [](double t) {
        return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
    };
    const double X = 0.96422 * finv(fx), Y = finv(fy), Z = 0.82521 * finv(fz);
    // Bradford-adapted D50 XYZ to linear sRGB.
    const double r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
    const double g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z;
    const double bl = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
    auto gamma = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        return static_cast<uint8_t>(std::lround(v * 255.0));
    };
    return { gamma(r), gamma(g), gamma(bl) };
}

inline uint8_t mulDiv255(int a, int b)
{
    const int t = a * b + 128;
    return static_cast<uint8_t>(((t >> 8) + t) >> 8);
}

// The best ratios of the compressions: a PackBits run of 2 bytes gives 128,
// and deflate gives at most 258 bytes for one code of at least 2 bits.
constexpr size_t kPackBitsRatio = 64;
constexpr size_t kDeflateRatio = 1032;

// Refuses, before anything is allocated, image data that cannot hold what
// the header declares: exactly for raw data, the row table and its shortest
// rows for PackBits, the best ratio for deflate.
void checkDataHolds(const ByteReader& in, const Header& h, int wanted, size_t rowBytes)
{
    ByteReader peek(in.Data().subspan(in.Position()), kTruncated);
    const int compression = peek.U16BE();
    const size_t rows = static_cast<size_t>(h.height);
    const size_t bytes = rows * rowBytes * static_cast<size_t>(wanted); // at most 2^28 x 4 x 4
    const size_t left = peek.Remaining();
    bool fits = true;
    if (compression == 0) {
        fits = bytes <= left;
    } else if (compression == 1) {
        const size_t table = rows * static_cast<size_t>(h.channels) * (h.version == 2 ? 4 : 2);
        const size_t shortest = (rowBytes + 127) / 128 * 2 * rows * static_cast<size_t>(wanted);
        fits = table <= left && shortest <= left - table;
    } else if (compression == 2 || compression == 3) {
        fits = bytes / kDeflateRatio <= left;
    }
    if (!fits)
        FailTruncated(kKind);
}

// Where channel c's 8-bit samples go in a row of the picture. CMYK's black
// and Lab's colours need the others first: black is applied as it comes,
// Lab is kept as stored and turned into RGB once every channel is there.
void storeChannel(const Header& h, int c, const uint8_t* samples, int width, uint8_t* dst)
{
    switch (h.mode) {
    case RGBColour: {
        const int step = h.alpha ? 4 : 3;
        const int at = c < 3 ? 2 - c : 3; // blue, green, red, alpha in the row
        for (int x = 0; x < width; ++x)
            dst[step * x + at] = samples[x];
        break;
    }
    case CMYK:
        // Stored inverted, so 255 - value is the ink; red = (1-C)(1-K).
        if (c < 3)
            for (int x = 0; x < width; ++x)
                dst[3 * x + 2 - c] = samples[x];
        else
            for (int x = 0; x < 3 * width; ++x)
                dst[x] = mulDiv255(dst[x], samples[x / 3]);
        break;
    case Lab:
        for (int x = 0; x < width; ++x)
            dst[3 * x + c] = samples[x];
        break;
    default:
        std::memcpy(dst, samples, static_cast<size_t>(width));
    }
}

void labRowToRgb(uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row + 3 * x;
        const auto rgb = labToRgb(p[0] * 100.0 / 255.0, p[1] - 128.0, p[2] - 128.0);
        p[0] = rgb[2];
        p[1] = rgb[1];
        p[2] = rgb[0];
    }
}

// The colour channels, decoded row by row straight into the picture, so
// that the picture is the only large thing held.
void readChannels(ByteReader& in, const Header& h, int wanted, size_t rowBytes, BitmapRows& out)
{
    const size_t rows = static_cast<size_t>(h.height);
    const int width = out.Width();
    const Sampler sample { h.depth };
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> samples(static_cast<size_t>(width));
    auto store = [&](int c, size_t y) {
        uint8_t* dst = out.Row(static_cast<int>(y));
        if (h.mode == Bitmap) {
            std::memcpy(dst, row.data(), rowBytes);
            return;
        }
        for (int x = 0; x < width; ++x)
            samples[static_cast<size_t>(x)] = sample(row.data(), x);
        storeChannel(h, c, samples.data(), width, dst);
    };

    const int compression = in.U16BE();
    if (compression == 0) {
        for (int c = 0; c < wanted; ++c)
            for (size_t y = 0; y < rows; ++y) {
                in.Read(row.data(), rowBytes);
                store(c, y);
            }
    } else if (compression == 1) {
        const size_t counts = rows * static_cast<size_t>(h.channels);
        const bool wide = h.version == 2;
        ByteReader table(in.Take(counts * (wide ? 4 : 2)), kTruncated);
        std::vector<uint32_t> lengths(rows * static_cast<size_t>(wanted));
        for (auto& n : lengths)
            n = wide ? table.U32BE() : table.U16BE();
        for (int c = 0; c < wanted; ++c)
            for (size_t y = 0; y < rows; ++y) {
                const auto packed = in.Take(lengths[static_cast<size_t>(c) * rows + y]);
                if (!UnpackBits(packed, row))
                    Fail(kKind, "a compressed row is too short");
                store(c, y);
            }
    } else if (compression == 2 || compression == 3) {
        // ZIP: one zlib stream holding the channels one after the other.
        InflateStream zip(in.Data().subspan(in.Position()));
        for (int c = 0; c < wanted; ++c)
            for (size_t y = 0; y < rows; ++y) {
                if (!zip.Read(row))
                    Fail(kKind, "compressed image data is damaged");
                if (compression == 3)
                    unpredict(row, h.depth);
                store(c, y);
            }
    } else {
        Fail(kKind, "unknown compression");
    }
    if (h.mode == Lab)
        for (size_t y = 0; y < rows; ++y)
            labRowToRgb(out.Row(static_cast<int>(y)), width);
}

} // namespace

TBitmap DecodePsd(std::span<const uint8_t> data)
{
    ByteReader in(data, kTruncated);
    if (in.Size() < 4 || std::memcmp(data.data(), "8BPS", 4) != 0)
        Fail(kKind, "no Photoshop signature");
    in.Skip(4);
    Header h;
    h.version = in.U16BE();
    if (h.version != 1 && h.version != 2)
        Fail(kKind, "unknown version");
    in.Skip(6);
    h.channels = in.U16BE();
    h.height = in.U32BE();
    h.width = in.U32BE();
    h.depth = in.U16BE();
    h.mode = in.U16BE();
    if (h.channels < 1 || h.channels > 56)
        Fail(kKind, "channel count out of range");
    if (h.width < 1 || h.height < 1)
        Fail(kKind, "empty image");
    h.alpha = h.mode == RGBColour && h.channels == 4;
    const int wanted = colourChannels(h.mode) + (h.alpha ? 1 : 0);
    switch (h.mode) {
    case Bitmap:
        if (h.depth != 1)
            Fail(kKind, "bitmap mode needs 1 bit per pixel");
        break;
    case Grey:
    case Indexed:
    case RGBColour:
    case CMYK:
    case Multichannel:
    case Duotone:
    case Lab:
        if (h.depth != 8 && h.depth != 16 && h.depth != 32)
            Fail(kKind, "unsupported channel depth");
        if (h.mode == Indexed && h.depth != 8)
            Fail(kKind, "indexed images have 8 bits per pixel");
        break;
    default:
        Fail(kKind, "unsupported colour mode");
    }
    if (h.channels < wanted)
        Fail(kKind, "too few channels for the colour mode");
    CheckImageSize(h.width, h.height);

    const auto colourData = in.Take(in.U32BE());
    in.Skip(in.U32BE()); // image resources
    // Layers and masks, skipped; version 2 gives a 64-bit length.
    uint64_t layers = in.U32BE();
    if (h.version == 2)
        layers = layers << 32 | in.U32BE();
    if (layers > in.Remaining())
        FailTruncated(kKind);
    in.Skip(static_cast<size_t>(layers));

    const TPixelFormat format = h.alpha                            ? pf32bit
        : h.mode == Bitmap                                         ? pf1bit
        : (h.mode == RGBColour || h.mode == CMYK || h.mode == Lab) ? pf24bit
                                                                   : pf8bit;
    const size_t rowBytes = h.mode == Bitmap
        ? static_cast<size_t>((h.width + 7) / 8)
        : static_cast<size_t>(h.width) * static_cast<size_t>(h.depth / 8);
    checkDataHolds(in, h, wanted, rowBytes);
    BitmapRows out = RowsFor(h.width, h.height, format);
    readChannels(in, h, wanted, rowBytes, out);

    std::vector<TRGBQuad> table;
    if (h.mode == Bitmap) {
        table = { Quad(255, 255, 255), Quad(0, 0, 0) };
    } else if (h.mode == Indexed) {
        if (colourData.size() < 768)
            Fail(kKind, "indexed image without its palette");
        table.resize(256);
        for (int i = 0; i < 256; ++i)
            table[static_cast<size_t>(i)] = Quad(colourData[i], colourData[256 + i], colourData[512 + i]);
    } else if (format == pf8bit) {
        table = GreyTable(256);
    }
    return out.Finish(std::move(table));
}
