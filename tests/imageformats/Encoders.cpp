/*
 * Turns plain sample values into complete image files by driving libpng, giflib, libjpeg and
 * libtiff. PNG and GIF bytes arrive through write callbacks that append to a vector, libjpeg fills
 * a buffer of its own that is copied, and TIFF goes through a file on disk. Library failures
 * detected here abort the process through die, so callers get no error to check. Callers must
 * supply as many samples as the sizes declare.
 */
#include "Encoders.h"

#include "platform/core/Streams.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace encoders
{

namespace
{

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "test encoder failed: %s\n", what);
    std::abort();
}

void pngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The bytes are already in the vector, so nothing is left to flush. Passing null instead would
// make libpng use its own flush, which takes the pointer for a FILE.
void pngFlush(png_structp)
{
}

// Packs sample values of one row as PNG stores them (big-endian 16-bit,
// sub-byte samples from the most significant bit).
std::vector<uint8_t> packRow(const std::vector<unsigned>& samples, int bitDepth)
{
    std::vector<uint8_t> row;
    if (bitDepth == 16) {
        for (unsigned v : samples) {
            row.push_back(static_cast<uint8_t>(v >> 8));
            row.push_back(static_cast<uint8_t>(v));
        }
        return row;
    }
    if (bitDepth == 8) {
        row.assign(samples.begin(), samples.end());
        return row;
    }
    row.assign((samples.size() * bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t bit = i * bitDepth;
        // Depths 1, 2 and 4 divide 8, so no sample spans two bytes. At depth 2 the samples 0, 1,
        // 2, 3 are shifted by 6, 4, 2 and 0 and give 0x1B. A sample too big for the depth would
        // spill into its neighbour's bits.
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (samples[i] << (8 - bitDepth - bit % 8)));
    }
    return row;
}

} // namespace

std::vector<uint8_t> EncodePng(const PngSpec& spec)
{
    std::vector<uint8_t> out;
    std::vector<std::vector<uint8_t>> packed;
    for (const auto& row : spec.rows)
        packed.push_back(packRow(row, spec.bitDepth));
    std::vector<png_bytep> rows;
    for (auto& row : packed)
        rows.push_back(row.data());
    std::vector<png_color> palette;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back(png_color { spec.palette[i], spec.palette[i + 1], spec.palette[i + 2] });

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!png || !info)
        die("png");
    // libpng reports errors by jumping back here with a non-zero value; die doesn't return, so
    // nothing needs releasing.
    if (setjmp(png_jmpbuf(png)))
        die("png");
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
        spec.bitDepth, spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // The null last argument makes this a list of alphas for palette entries, not one transparent
    // grey or RGB colour.
    if (!spec.transparency.empty())
        png_set_tRNS(
            png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace
{

int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

ColorMapObject* colourMap(const std::vector<uint8_t>& rgb)
{
    if (rgb.empty())
        return nullptr;
    const int count = static_cast<int>(rgb.size() / 3);
    std::vector<GifColorType> colours(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        colours[static_cast<size_t>(i)] = GifColorType { rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2] };
    // Copies the colours, so the local vector may go. The count must be a power of 2; otherwise
    // the result is null, which means no table to the calls below.
    return GifMakeMapObject(count, colours.data());
}

} // namespace

std::vector<uint8_t> EncodeGif(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif)
        die("gif open");
    // Selects GIF89a, which the control blocks need, before the screen descriptor, as the version
    // is written along with it.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = colourMap(spec.globalColours);
    const int depth = global ? GifBitSize(global->ColorCount) : 1;
    if (EGifPutScreenDesc(gif, spec.width, spec.height, depth, spec.background, global) == GIF_ERROR)
        die("gif screen");
    GifFreeMapObject(global);
    for (const GifFrame& f : spec.frames) {
        if (f.transparent >= 0 || f.delay > 0) {
            // Bit 0 of the first byte says whether the index in the last one counts; the delay is
            // little-endian. A delay of 10 without transparency gives 0, 10, 0, 0.
            const GifByteType block[4] = { static_cast<GifByteType>(f.transparent >= 0),
                static_cast<GifByteType>(f.delay & 0xFF), static_cast<GifByteType>(f.delay >> 8),
                static_cast<GifByteType>(std::max(f.transparent, 0)) };
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_ERROR)
                die("gif extension");
        }
        ColorMapObject* local = colourMap(f.localColours);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_ERROR)
            die("gif image");
        GifFreeMapObject(local);
        // Interlaced frames are written in their four passes.
        std::vector<int> order;
        if (f.interlaced) {
            // Ten rows come out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. giflib sets the interlace flag
            // but leaves the order to its caller.
            const int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> line(
                f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
            if (EGifPutLine(gif, line.data(), f.width) == GIF_ERROR)
                die("gif line");
        }
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        die("gif close");
    return out;
}

namespace
{

void jpegDie(j_common_ptr)
{
    die("jpeg");
}

} // namespace

std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
    int quality, bool adobeMarker, bool progressive, bool manyScans)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr err {};
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = jpegDie;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory and grows it; freeing it is left
    // to this function.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // CMYK samples are stored as given, so with the Adobe marker the caller supplies inverted
    // values. Setting the colour space also sets the marker flag, hence the order.
    if (components == 4) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    }
    std::vector<jpeg_scan_info> script;
    if (manyScans) {
        // DC first, then every AC coefficient of every component in its own
        // band, refined bit by bit: over a thousand scans.
        for (int c = 0; c < components; ++c) {
            jpeg_scan_info dc {};
            dc.comps_in_scan = 1;
            dc.component_index[0] = c;
            script.push_back(dc);
        }
        for (int c = 0; c < components; ++c)
            for (int k = 1; k < 64; ++k)
                for (int al = 5; al >= 0; --al) {
                    jpeg_scan_info s {};
                    s.comps_in_scan = 1;
                    s.component_index[0] = c;
                    s.Ss = s.Se = k;
                    // The first pass leaves out the low 5 bits and has Ah 0; each later one adds a
                    // bit, with Ah one above Al. Three components make 3 + 3 * 63 * 6 = 1137
                    // scans.
                    s.Ah = al == 5 ? 0 : al + 1;
                    s.Al = al;
                    script.push_back(s);
                }
        // The library keeps this pointer, so script must stay unchanged until compression is
        // finished.
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    } else if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Buffer and size are final only after jpeg_finish_compress, and jpeg_destroy_compress doesn't
    // free the buffer.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> WriteTiff(const std::string& path, const std::function<void(tiff*)>& write)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        die("tiff open");
    write(tif);
    // Closing writes out what libtiff still holds, including the directory, so the file is read
    // only afterwards.
    TIFFClose(tif);
    return ReadWholeFile(path, 1 << 24);
}

} // namespace encoders
