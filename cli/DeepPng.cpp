/*
 * Decodes a PNG held in memory into a QImage of four 16-bit samples a pixel. DecodeDeepPng creates
 * the libpng structs, ReadHeader sets the conversions and gives size and alpha, the image is
 * allocated from those, and ReadRows fills it in place. One TPngRead serves as libpng's I/O and
 * error pointer, so it must stay at its address until decoding ends: ReadBytes moves its position,
 * OnError leaves the message that Fail throws.
 */
#include "cli/DeepPng.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// libpng reports errors by longjmp: each call into it runs in a small
// function that sets the jump buffer and keeps no object with a destructor.
struct TPngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> file;
    size_t pos = 0;
    char message[200] = "";

    ~TPngRead()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void ReadBytes(png_structp png, png_bytep out, size_t count)
{
    auto* r = static_cast<TPngRead*>(png_get_io_ptr(png));
    // Subtracting cannot wrap, as pos never passes the size. With 10 bytes, pos 8 and count 4, 4 >
    // 2 stops the read before anything is copied.
    if (count > r->file.size() - r->pos)
        png_error(png, "the file is truncated");
    std::memcpy(out, r->file.data() + r->pos, count);
    r->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* r = static_cast<TPngRead*>(png_get_error_ptr(png));
    // Copied, cut to 199 characters, because libpng may have built the words on the stack that the
    // jump discards.
    std::snprintf(r->message, sizeof r->message, "%s", message != nullptr ? message : "error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

// The header, and the rows set up as 16-bit RGBA in the machine's order.
bool ReadHeader(TPngRead& r, png_uint_32& width, png_uint_32& height, bool& alpha)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r, ReadBytes);
    png_read_info(r.png, r.info);
    width = png_get_image_width(r.png, r.info);
    height = png_get_image_height(r.png, r.info);
    const int type = png_get_color_type(r.png, r.info);
    alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
    if (!alpha && png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(r.png);
        alpha = true;
    }
    if ((type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(r.png);
    // RGBX64 has a fourth sample too; filling it with 65535 keeps each pixel at the 8 bytes the
    // rows are laid out for.
    if (!alpha)
        png_set_filler(r.png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    // Fixes the row layout, so every conversion must be asked for before it.
    png_read_update_info(r.png, r.info);
    return true;
}

bool ReadRows(TPngRead& r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_read_image(r.png, rows);
    // Reads on to the closing chunk, so a file cut off after its pixels fails as well.
    png_read_end(r.png, nullptr);
    return true;
}

[[noreturn]] void Fail(const TPngRead& r)
{
    throw EInvalidGraphic(std::string("The 16-bit PNG picture cannot be read: ") + r.message);
}

} // namespace

QImage DecodeDeepPng(std::span<const uint8_t> file)
{
    TPngRead r;
    r.file = file;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    if (r.png == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    if (!ReadHeader(r, width, height, alpha))
        Fail(r);
    CheckBitmapSize(width, height);
    QImage image(static_cast<int>(width), static_cast<int>(height),
        alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (image.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(static_cast<int>(y));
    if (!ReadRows(r, rows.data()))
        Fail(r);
    return image;
}
