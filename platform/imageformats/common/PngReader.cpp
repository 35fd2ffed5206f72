// PNG through libdeflate for the plain layouts (PngInflate.h), through
// libpng for the rest and for every damaged file.
//
// libpng reports errors by longjmp. Every call into it runs inside one of the
// small functions below that set the jump buffer and keep only trivially
// destructible locals, so a jump never skips a C++ destructor; they return
// false and the caller throws. Pixels are written straight into the bitmap's
// rows where the layouts agree (palette 1/4/8 bits, grey 8, BGR, BGRA); 2-bit
// palettes and greys go through one byte per pixel into pf4bit. A tRNS chunk
// (transparent palette entries or one transparent grey or colour) becomes an
// alpha channel, so such images arrive as BGRA like those that carry one.
// NOTE: sample values are delivered as stored; gAMA, cHRM and iCCP are not applied.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/PngInflate.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "PNG image";

struct PngSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    char message[200] = "";

    ~PngSession()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void readData(png_structp png, png_bytep out, size_t count)
{
    auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
    if (count > s->size - s->pos)
        png_error(png, "the file is truncated");
    std::memcpy(out, s->data + s->pos, count);
    s->pos += count;
}

void onError(png_structp png, png_const_charp message)
{
    auto* s = static_cast<PngSession*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

// Limits on every PNG read here. The metadata chunks are skipped unread
// (the picture's metadata travels through the metadata library): their
// text is never inflated, however much a few compressed bytes would give.
// The other ancillary chunks are bounded in number (libpng's own limit,
// 8 MB, holds for the size of each).
bool limitChunks(PngSession& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, skipped, 6);
    png_set_chunk_cache_max(s.png, 64);
    png_set_user_limits(s.png, kMaxBitmapSide, kMaxBitmapSide);
    png_set_read_fn(s.png, &s, readData);
    return true;
}

// A session over the file, its limits set.
void open(PngSession& s, std::span<const uint8_t> file)
{
    s.data = file.data();
    s.size = file.size();
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0)
        Fail(kKind, "not a PNG file");
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onError, onWarning);
    if (!s.png)
        throw EOutOfMemory(msg::OutOfMemory);
    s.info = png_create_info_struct(s.png);
    if (!s.info)
        throw EOutOfMemory(msg::OutOfMemory);
    if (!limitChunks(s))
        Fail(kKind, s.message);
}

struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool keyed = false; // tRNS given: delivered with alpha
};

// Reads the header chunks and sets the transformations.
bool readHeader(PngSession& s, Layout& l)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_info(s.png, s.info);
    int interlace = 0;
    png_get_IHDR(s.png, s.info, &l.width, &l.height, &l.bitDepth, &l.colorType, &interlace, nullptr, nullptr);
    const bool grey = (l.colorType & PNG_COLOR_MASK_COLOR) == 0;
    l.keyed = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    const bool alpha = (l.colorType & PNG_COLOR_MASK_ALPHA) != 0 || l.keyed;
    if (l.keyed)
        png_set_tRNS_to_alpha(s.png); // also expands palettes and small greys to 8 bits
    if (l.bitDepth == 16)
        png_set_strip_16(s.png); // keeps the high byte
    if (l.bitDepth == 2 && !l.keyed)
        png_set_packing(s.png);
    if (grey && alpha)
        png_set_gray_to_rgb(s.png);
    if (alpha || l.colorType == PNG_COLOR_TYPE_RGB)
        png_set_bgr(s.png);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    return true;
}

bool readImage(PngSession& s, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_image(s.png, rows);
    return true;
}

bool readPalette(PngSession& s, png_colorp& palette, int& count)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    count = 0;
    if (png_get_PLTE(s.png, s.info, &palette, &count) == 0)
        count = 0;
    return true;
}

// Sets up 16-bit samples in our byte order, grey as RGB, a transparent
// colour as alpha and an opaque alpha sample where there is none.
bool readDeepHeader(PngSession& s, bool& alpha)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_info(s.png, s.info);
    const int colorType = png_get_color_type(s.png, s.info);
    if (png_get_bit_depth(s.png, s.info) != 16 || colorType == PNG_COLOR_TYPE_PALETTE) {
        std::snprintf(s.message, sizeof s.message, "not a 16-bit picture");
        return false;
    }
    const bool keyed = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || keyed;
    if (keyed)
        png_set_tRNS_to_alpha(s.png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(s.png);
    if (!alpha)
        png_set_filler(s.png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_swap(s.png);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    return true;
}

// A plain 16-bit PNG through libdeflate, as libpng would give it: grey as
// RGB, samples in our byte order, an opaque alpha where there is none.
std::optional<QImage> deepPlain(std::span<const uint8_t> file)
{
    auto png = PngInflate::Open(file);
    if (!png || png->Layout().BitDepth != 16)
        return std::nullopt;
    const PngLayout& l = png->Layout();
    CheckImageSize(l.Width, l.Height);
    const bool alpha = l.ColorType == 4 || l.ColorType == 6;
    const bool grey = l.ColorType == 0 || l.ColorType == 4;
    const size_t stride = size_t { l.Width } * 8;
    // The picture's own rows hold the compressed rows while they are read.
    auto* bits = static_cast<uchar*>(std::malloc(png->BufferSize(stride)));
    if (bits == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    QImage image(bits, static_cast<int>(l.Width), static_cast<int>(l.Height), static_cast<qsizetype>(stride),
        alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64, std::free, bits);
    if (image.isNull()) {
        std::free(bits);
        throw EOutOfMemory(msg::OutOfMemory);
    }
    const int channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    const uint32_t width = l.Width;
    const bool read = png->Rows(bits, stride, [&](uint32_t y, const uint8_t* in) {
        auto* out = reinterpret_cast<uint16_t*>(bits + y * stride);
        for (uint32_t x = 0; x < width; ++x, in += 2 * channels, out += 4) {
            const auto sample = [in](int i) { return static_cast<uint16_t>(in[2 * i] << 8 | in[2 * i + 1]); };
            const uint16_t a = alpha ? sample(channels - 1) : uint16_t { 0xffff };
            if (grey) {
                out[0] = out[1] = out[2] = sample(0);
            } else {
                out[0] = sample(0);
                out[1] = sample(1);
                out[2] = sample(2);
            }
            out[3] = a;
        }
    });
    if (!read)
        return std::nullopt;
    return image;
}

// A plain PNG of 8 or 16 bits through libdeflate, in the layouts libpng
// gives below: 16-bit samples cut to their high byte, colour as BGR(A),
// grey with alpha as BGRA, grey and palettes indexed.
std::optional<TBitmap> plain(std::span<const uint8_t> file)
{
    auto png = PngInflate::Open(file);
    if (!png)
        return std::nullopt;
    const PngLayout& l = png->Layout();
    CheckImageSize(l.Width, l.Height);
    const int colorType = l.ColorType;
    const TPixelFormat format = colorType == 2 ? pf24bit
        : colorType == 4 || colorType == 6     ? pf32bit
                                               : pf8bit;
    const int width = static_cast<int>(l.Width), height = static_cast<int>(l.Height);
    const size_t stride = static_cast<size_t>(RowStride(width, format));
    const size_t pixels = stride * static_cast<size_t>(height);
    BitmapRows out(width, height, format, png->BufferSize(stride) - pixels);
    const size_t step = static_cast<size_t>(l.BitDepth / 8); // the high byte comes first
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(BitsPerPixel(format) / 8);
    const bool read = png->Rows(out.Bits(), stride, [&](uint32_t y, const uint8_t* in) {
        uint8_t* o = out.Row(static_cast<int>(y));
        switch (colorType) {
        case 2:
            for (int x = 0; x < width; ++x, in += 3 * step, o += 3) {
                o[0] = in[2 * step];
                o[1] = in[step];
                o[2] = in[0];
            }
            break;
        case 6:
            for (int x = 0; x < width; ++x, in += 4 * step, o += 4) {
                o[0] = in[2 * step];
                o[1] = in[step];
                o[2] = in[0];
                o[3] = in[3 * step];
            }
            break;
        case 4:
            for (int x = 0; x < width; ++x, in += 2 * step, o += 4) {
                o[0] = o[1] = o[2] = in[0];
                o[3] = in[step];
            }
            break;
        default: // grey or palette indices
            for (int x = 0; x < width; ++x, in += step)
                *o++ = in[0];
            break;
        }
        std::memset(out.Row(static_cast<int>(y)) + used, 0, stride - used);
    });
    if (!read)
        return std::nullopt;
    std::vector<TRGBQuad> table;
    if (colorType == 3)
        for (size_t i = 0; i + 2 < l.Palette.size(); i += 3)
            table.push_back(Quad(l.Palette[i], l.Palette[i + 1], l.Palette[i + 2]));
    if (colorType == 0)
        table = GreyTable(256);
    return out.Finish(std::move(table));
}

} // namespace

QImage DecodeDeepPng(std::span<const uint8_t> file)
{
    if (auto image = deepPlain(file))
        return std::move(*image);
    PngSession s;
    open(s, file);
    bool alpha = false;
    if (!readDeepHeader(s, alpha))
        Fail(kKind, s.message);
    const png_uint_32 width = png_get_image_width(s.png, s.info);
    const png_uint_32 height = png_get_image_height(s.png, s.info);
    CheckImageSize(width, height);
    QImage image(static_cast<int>(width), static_cast<int>(height),
        alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (image.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    if (png_get_rowbytes(s.png, s.info) != static_cast<size_t>(width) * 8)
        Fail(kKind, "unexpected row size");
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(static_cast<int>(y));
    if (!readImage(s, rows.data()))
        Fail(kKind, s.message);
    return image;
}

TBitmap DecodePng(std::span<const uint8_t> file)
{
    if (auto bitmap = plain(file))
        return std::move(*bitmap);
    PngSession s;
    open(s, file);
    Layout l;
    if (!readHeader(s, l))
        Fail(kKind, s.message);
    CheckImageSize(l.width, l.height);
    const int width = static_cast<int>(l.width);
    const int height = static_cast<int>(l.height);

    TPixelFormat format = pf24bit;
    std::vector<TRGBQuad> table;
    bool unpacked = false; // 2-bit samples arrive one per byte
    switch (l.keyed ? PNG_COLOR_TYPE_RGB_ALPHA : l.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        png_colorp palette = nullptr;
        int count = 0;
        if (!readPalette(s, palette, count))
            Fail(kKind, s.message);
        for (int i = 0; i < count; ++i)
            table.push_back(TRGBQuad { palette[i].blue, palette[i].green, palette[i].red, 0 });
        [[fallthrough]];
    }
    case PNG_COLOR_TYPE_GRAY:
        format = l.bitDepth == 1 ? pf1bit : l.bitDepth <= 4 ? pf4bit : pf8bit;
        unpacked = l.bitDepth == 2;
        if (l.colorType == PNG_COLOR_TYPE_GRAY)
            table = GreyTable(1 << std::min(l.bitDepth, 8));
        break;
    case PNG_COLOR_TYPE_RGB:
        format = pf24bit;
        break;
    default: // grey or colour with alpha, both as BGRA by now
        format = pf32bit;
        break;
    }

    BitmapRows out(width, height, format);
    std::vector<uint8_t> bytes; // one byte per pixel for the 2-bit images
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (unpacked)
        bytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (png_get_rowbytes(s.png, s.info) > (unpacked ? static_cast<size_t>(width) : out.Stride()))
        Fail(kKind, "unexpected row size");
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = unpacked ? bytes.data() + static_cast<size_t>(y) * width : out.Row(y);
    if (!readImage(s, rows.data()))
        Fail(kKind, s.message);
    if (unpacked)
        for (int y = 0; y < height; ++y)
            PackIndices(rows[static_cast<size_t>(y)], width, pf4bit, out.Row(y));
    return out.Finish(std::move(table));
}
