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
// there; extra channels (alpha, spot colours) follow the colour channels and
// are skipped; CMYK values are stored inverted (255 is no ink).
#include "platform/core/ByteReader.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "platform/imageformats/legacy/Raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

using namespace legacy;

namespace {

const char* const kTruncated = "Photoshop image is truncated";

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

[[noreturn]] void bad(const char* what)
{
    Fail(std::string("Photoshop image is not valid: ") + what);
}

struct Header {
    int version = 1;
    int channels = 0;
    int64_t width = 0, height = 0;
    int depth = 0;
    int mode = 0;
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

// The colour channels, each a plane of one byte a sample (bitmap mode: the
// packed rows), decoded row by row so that nothing larger is held.
std::vector<std::vector<uint8_t>> readPlanes(ByteReader& in, const Header& h, int wanted, size_t rowBytes)
{
    const size_t rows = static_cast<size_t>(h.height);
    const size_t width = static_cast<size_t>(h.width);
    const size_t planeRow = h.mode == Bitmap ? rowBytes : width;
    const Sampler sample { h.depth };
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(wanted));
    try {
        for (auto& p : planes)
            p.resize(rows * planeRow);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }
    std::vector<uint8_t> row(rowBytes);
    auto store = [&](int c, size_t y) {
        uint8_t* out = planes[static_cast<size_t>(c)].data() + y * planeRow;
        if (h.mode == Bitmap || h.depth == 8)
            std::memcpy(out, row.data(), planeRow);
        else
            for (size_t x = 0; x < width; ++x)
                out[x] = sample(row.data(), static_cast<int>(x));
    };

    const int compression = in.U16BE();
    if (compression == 0) {
        // Raw: the data must hold every wanted plane whole.
        if (rows * rowBytes > in.Remaining() / static_cast<size_t>(wanted))
            Fail(kTruncated);
        for (int c = 0; c < wanted; ++c)
            for (size_t y = 0; y < rows; ++y) {
                in.Read(row.data(), rowBytes);
                store(c, y);
            }
    } else if (compression == 1) {
        const size_t counts = rows * static_cast<size_t>(h.channels);
        const size_t countBytes = h.version == 2 ? 4 : 2;
        if (counts > in.Remaining() / countBytes)
            Fail(kTruncated);
        std::vector<uint32_t> lengths(counts);
        for (auto& n : lengths)
            n = h.version == 2 ? in.U32BE() : in.U16BE();
        for (int c = 0; c < wanted; ++c)
            for (size_t y = 0; y < rows; ++y) {
                const auto packed = in.Take(lengths[static_cast<size_t>(c) * rows + y]);
                if (!UnpackBits(packed, row))
                    bad("a compressed row is too short");
                store(c, y);
            }
    } else if (compression == 2 || compression == 3) {
        // ZIP: one zlib stream holding the channels one after the other.
        InflateStream zip(in.Data().subspan(in.Position()));
        for (int c = 0; c < wanted; ++c)
            for (size_t y = 0; y < rows; ++y) {
                if (!zip.Read(row))
                    bad("compressed image data is damaged");
                if (compression == 3)
                    unpredict(row, h.depth);
                store(c, y);
            }
    } else {
        bad("unknown compression");
    }
    return planes;
}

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

} // namespace

TBitmap DecodePsd(std::span<const uint8_t> data)
{
    ByteReader in(data, kTruncated);
    if (in.Size() < 4 || std::memcmp(data.data(), "8BPS", 4) != 0)
        bad("no Photoshop signature");
    in.Skip(4);
    Header h;
    h.version = in.U16BE();
    if (h.version != 1 && h.version != 2)
        bad("unknown version");
    in.Skip(6);
    h.channels = in.U16BE();
    h.height = in.U32BE();
    h.width = in.U32BE();
    h.depth = in.U16BE();
    h.mode = in.U16BE();
    if (h.channels < 1 || h.channels > 56)
        bad("channel count out of range");
    if (h.width < 1 || h.height < 1)
        bad("empty image");
    const int wanted = colourChannels(h.mode);
    switch (h.mode) {
    case Bitmap:
        if (h.depth != 1)
            bad("bitmap mode needs 1 bit per pixel");
        break;
    case Grey:
    case Indexed:
    case RGBColour:
    case CMYK:
    case Multichannel:
    case Duotone:
    case Lab:
        if (h.depth != 8 && h.depth != 16 && h.depth != 32)
            bad("unsupported channel depth");
        if (h.mode == Indexed && h.depth != 8)
            bad("indexed images have 8 bits per pixel");
        break;
    default:
        bad("unsupported colour mode");
    }
    if (h.channels < wanted)
        bad("too few channels for the colour mode");
    CheckBitmapSize(h.width, h.height);

    const auto colourData = in.Take(in.U32BE());
    in.Skip(in.U32BE()); // image resources
    // Layers and masks, skipped; version 2 gives a 64-bit length.
    uint64_t layers = in.U32BE();
    if (h.version == 2)
        layers = layers << 32 | in.U32BE();
    if (layers > in.Remaining())
        Fail(kTruncated);
    in.Skip(static_cast<size_t>(layers));

    const TPixelFormat format = h.mode == Bitmap                   ? pf1bit
        : (h.mode == RGBColour || h.mode == CMYK || h.mode == Lab) ? pf24bit
                                                                   : pf8bit;
    Raster out(h.width, h.height, format);
    const size_t rowBytes = h.mode == Bitmap
        ? static_cast<size_t>((h.width + 7) / 8)
        : static_cast<size_t>(h.width) * static_cast<size_t>(h.depth / 8);
    const auto planes = readPlanes(in, h, wanted, rowBytes);
    const int w = out.Width();
    const size_t planeRow = h.mode == Bitmap ? rowBytes : static_cast<size_t>(w);
    auto sample = [](const uint8_t* row, int x) { return row[x]; };

    for (int y = 0; y < out.Height(); ++y) {
        uint8_t* dst = out.Row(y);
        auto src = [&](int c) {
            return planes[static_cast<size_t>(c)].data() + static_cast<size_t>(y) * planeRow;
        };
        switch (h.mode) {
        case Bitmap:
            std::memcpy(dst, src(0), planeRow);
            break; // 1 is black, as the table says
        case RGBColour:
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = sample(src(2), x);
                dst[3 * x + 1] = sample(src(1), x);
                dst[3 * x + 2] = sample(src(0), x);
            }
            break;
        case CMYK:
            for (int x = 0; x < w; ++x) {
                // Stored inverted, so 255 - value is the ink; red = (1-C)(1-K).
                const int k = sample(src(3), x);
                dst[3 * x] = mulDiv255(sample(src(2), x), k);
                dst[3 * x + 1] = mulDiv255(sample(src(1), x), k);
                dst[3 * x + 2] = mulDiv255(sample(src(0), x), k);
            }
            break;
        case Lab:
            for (int x = 0; x < w; ++x) {
                const auto rgb = labToRgb(
                    sample(src(0), x) * 100.0 / 255.0, sample(src(1), x) - 128.0, sample(src(2), x) - 128.0);
                dst[3 * x] = rgb[2];
                dst[3 * x + 1] = rgb[1];
                dst[3 * x + 2] = rgb[0];
            }
            break;
        default:
            for (int x = 0; x < w; ++x)
                dst[x] = sample(src(0), x);
        }
    }

    std::vector<TRGBQuad> table;
    if (h.mode == Bitmap) {
        table = { Quad(255, 255, 255), Quad(0, 0, 0) };
    } else if (h.mode == Indexed) {
        if (colourData.size() < 768)
            bad("indexed image without its palette");
        table.resize(256);
        for (int i = 0; i < 256; ++i)
            table[static_cast<size_t>(i)] = Quad(colourData[i], colourData[256 + i], colourData[512 + i]);
    } else if (format == pf8bit) {
        table = GreyTable(256);
    }
    return out.Take(std::move(table));
}
