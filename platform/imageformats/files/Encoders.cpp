/*
 * Maps format names and file extensions to output formats, and encodes bitmaps in them.
 * EncodeImage first checks the pixel format and then hands the bitmap to one encoder, which
 * delivers to the caller's sink. JPEG and the modern formats are built whole in memory and put at
 * once, PNG and BMP go through a callback, and TIFF writes directly to the file when the sink has
 * one. The overload that returns a vector runs the same path with a sink in memory. The JPEG and
 * TIFF encoders here release their library's state before they raise an error.
 */
#include "platform/imageformats/files/Encoders.h"

#include "platform/imageformats/common/JpegSession.h"
#include "platform/imageformats/common/PngWrite.h"
#include "platform/imageformats/files/ModernEncoders.h"
#include "platform/imageformats/files/TiffMemory.h"
#include "platform/imageformats/files/TiffStrips.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/PixelRows.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

std::optional<TOutputFormat> OutputFormatByName(std::string_view name)
{
    // Case is ignored, but a leading dot is not: "PNG" is found and ".png" is not.
    const std::string n = LowerCase(name);
    if (n == "png")
        return TOutputFormat::Png;
    if (n == "jpg" || n == "jpeg")
        return TOutputFormat::Jpeg;
    if (n == "bmp")
        return TOutputFormat::Bmp;
    if (n == "tif" || n == "tiff")
        return TOutputFormat::Tiff;
    if (n == "webp")
        return TOutputFormat::Webp;
    if (n == "avif")
        return TOutputFormat::Avif;
    if (n == "jxl")
        return TOutputFormat::Jxl;
    return std::nullopt;
}

std::optional<TOutputFormat> OutputFormatForFile(const std::string& fileName)
{
    const std::string ext = LowerCase(ExtractFileExtNoDot(fileName));
    // These two count as file extensions only; OutputFormatByName does not take them as names.
    if (ext == "jpe" || ext == "jfif")
        return TOutputFormat::Jpeg;
    return OutputFormatByName(ext);
}

const char* OutputExtension(TOutputFormat format)
{
    switch (format) {
    case TOutputFormat::Png:
        return ".png";
    case TOutputFormat::Jpeg:
        return ".jpg";
    case TOutputFormat::Bmp:
        return ".bmp";
    case TOutputFormat::Tiff:
        return ".tif";
    case TOutputFormat::Webp:
        return ".webp";
    case TOutputFormat::Avif:
        return ".avif";
    case TOutputFormat::Jxl:
        return ".jxl";
    }
    // Reached only by a value outside the enumeration; the caller then gets an empty string, not
    // null.
    return "";
}

const char* OutputFormatName(TOutputFormat format)
{
    switch (format) {
    case TOutputFormat::Png:
        return "PNG";
    case TOutputFormat::Jpeg:
        return "JPEG";
    case TOutputFormat::Bmp:
        return "BMP";
    case TOutputFormat::Tiff:
        return "TIFF";
    case TOutputFormat::Webp:
        return "WebP";
    case TOutputFormat::Avif:
        return "AVIF";
    case TOutputFormat::Jxl:
        return "JPEG XL";
    }
    return "";
}

bool OutputHoldsAlpha(TOutputFormat format)
{
    return format != TOutputFormat::Jpeg && format != TOutputFormat::Bmp;
}

namespace
{

void RequireBitmap24(const TBitmap& bitmap, TOutputFormat format)
{
    // 32-bit pictures pass only for formats that hold alpha. For JPEG and BMP the caller has to
    // flatten them to 24 bits first, or this raises.
    const bool withAlpha = OutputHoldsAlpha(format) && bitmap.PixelFormat() == pf32bit;
    if ((bitmap.PixelFormat() != pf24bit && !withAlpha) || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        throw EInvalidGraphicOperation("Only a non-empty 24-bit picture can be written");
}

// --- PNG --------------------------------------------------------------------

void EncodePng(const TBitmap& bitmap, const TEncodeSettings& settings, TByteSink& out)
{
    // pHYs right after IHDR, as libpng wrote it, the metadata's chunks after it.
    std::vector<uint8_t> chunks;
    if (const auto& resolution = settings.Resolution) {
        // PNG counts pixels per metre: 72 per inch is 2834.6, rounded to 2835. A density that is
        // not per inch is per centimetre.
        const double perMetre = resolution->PerInch ? 10000.0 / 254.0 : 100.0;
        chunks
            = imageformats::PngResolutionChunk(static_cast<uint32_t>(std::lround(resolution->X * perMetre)),
                static_cast<uint32_t>(std::lround(resolution->Y * perMetre)));
    }
    chunks.insert(chunks.end(), settings.PngChunks.begin(), settings.PngChunks.end());
    imageformats::WriteBitmapPng(bitmap, chunks, [&](std::span<const uint8_t> bytes) { out.Put(bytes); });
}

// --- JPEG -------------------------------------------------------------------

struct JpegState {
    // The state belongs to EncodeJpeg, outside the function that calls setjmp, so it is still
    // valid after an error jump and can be released there.
    jpeg_compress_struct cinfo {};
    TJpegError err {};
    // Allocated by libjpeg's memory destination with malloc; jpeg_destroy_compress does not
    // release it, so EncodeJpeg frees it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// Huffman tables made for the picture take a second pass over all its DCT
// coefficients, which libjpeg holds whole for it: two bytes a sample, as
// much as the picture itself at 4:2:0 and twice as much at 4:4:4. Past a
// fixed amount the standard tables are used instead (files a few percent
// larger), so a large picture's encoding costs little beside the picture.
constexpr double kOptimisedTablesBudget = 64.0 * 1024 * 1024;

bool OptimisedTablesFit(int width, int height, TChromaSampling chroma)
{
    // Doubles keep large sizes from overflowing int. A picture of 4000 by 3000 has 12 million
    // pixels: at 2 by 2 that makes 18 million samples and 36 million bytes, which fits in the 67.1
    // million allowed. At 1 by 1 it makes 72 million bytes, so the standard tables are used.
    const double pixels = static_cast<double>(width) * height;
    const double samples = pixels * (1.0 + 2.0 / (std::clamp(chroma.H, 1, 4) * std::clamp(chroma.V, 1, 4)));
    return 2.0 * samples <= kOptimisedTablesBudget;
}

bool jpegEncode(JpegState& s, const TBitmap& bitmap, int quality, const TEncodeSettings& settings)
{
    // An error inside libjpeg jumps back here and ends the function with false. The jump runs no
    // destructors, so nothing that owns memory may be a local of this function.
    if (setjmp(s.err.Jump))
        return false;
    jpeg_create_compress(&s.cinfo);
    jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
    s.cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    s.cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_EXT_BGR; // libjpeg-turbo takes our byte order as it is
    // The defaults depend on in_color_space, which must be set before this call. They also reset
    // quality, density and sampling, so those are set after it.
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, std::clamp(quality, 1, 100), TRUE);
    // At the top qualities halving the colour would lose more than the quantiser does.
    TChromaSampling chroma = settings.Chroma;
    // This overrides the sampling the caller asked for.
    if (quality >= 95)
        chroma = { 1, 1 };
    if (const auto& r = settings.Resolution) {
        // In a JFIF header unit 1 is dots per inch and 2 is dots per centimetre. The densities are
        // 16-bit whole numbers, hence the rounding and the limits.
        s.cinfo.density_unit = r->PerInch ? 1 : 2;
        s.cinfo.X_density = static_cast<UINT16>(std::clamp(std::lround(r->X), 1L, 65535L));
        s.cinfo.Y_density = static_cast<UINT16>(std::clamp(std::lround(r->Y), 1L, 65535L));
    }
    // Only the first component, the brightness, gets these factors; the colour components keep the
    // default of 1. So 2 by 2 here means colour at half the width and half the height.
    s.cinfo.comp_info[0].h_samp_factor = std::clamp(chroma.H, 1, 4);
    s.cinfo.comp_info[0].v_samp_factor = std::clamp(chroma.V, 1, 4);
    // Decided after the override above, since full colour doubles the memory needed compared with
    // 2 by 2.
    s.cinfo.optimize_coding = OptimisedTablesFit(bitmap.Width(), bitmap.Height(), chroma);
    jpeg_start_compress(&s.cinfo, TRUE);
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
        // libjpeg takes a pointer to non-const rows but only reads them when compressing.
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(s.cinfo.next_scanline)));
        jpeg_write_scanlines(&s.cinfo, &row, 1);
    }
    // The buffer pointer and size are final only after this call, because libjpeg may have moved
    // to a larger buffer on the way.
    jpeg_finish_compress(&s.cinfo);
    return true;
}

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality, const TEncodeSettings& settings)
{
    JpegState s;
    // The error handler must be in place before jpeg_create_compress, which already reports its
    // errors through it.
    s.cinfo.err = s.err.Install();
    const bool ok = jpegEncode(s, bitmap, quality, settings);
    // Done after success and failure alike, and before the throw below, so neither libjpeg's
    // memory nor the buffer is lost.
    jpeg_destroy_compress(&s.cinfo);
    std::vector<uint8_t> out;
    if (ok && s.buffer != nullptr)
        out.assign(s.buffer, s.buffer + s.size);
    std::free(s.buffer);
    if (!ok)
        throw EInvalidGraphicOperation(std::string("JPEG encoder: ") + s.err.Message);
    return out;
}

// --- TIFF -------------------------------------------------------------------

[[noreturn]] void FailTiff(const std::string& message)
{
    throw EInvalidGraphicOperation(
        "TIFF encoder: " + (message.empty() ? std::string("write failed") : message));
}

// The tags and rows of the picture. TIFF has no blue-first order: each row
// is swapped into red, green, blue (and alpha).
bool WriteTiffPicture(TIFF* tif, const TBitmap& bitmap, const std::optional<TResolution>& resolution)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const int samples = bitmap.PixelFormat() == pf32bit ? 4 : 3;
    bool ok = SetRgbTags(tif, width, height, samples, 8, resolution);
    std::vector<uint8_t> row(static_cast<size_t>(width) * samples);
    for (int y = 0; ok && y < height; ++y) {
        // The swapped pixels go to a separate row, so the caller's bitmap stays unchanged.
        pixelrows::SwapRedBlue(bitmap.ScanLine(y), static_cast<size_t>(width), samples, row.data());
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    return ok;
}

std::vector<uint8_t> EncodeTiffInMemory(const TBitmap& bitmap, const std::optional<TResolution>& resolution)
{
    TTiffMemory memory;
    TIFF* tif = OpenTiffMemory(memory, "wm");
    const bool ok = WriteTiffPicture(tif, bitmap, resolution) && TIFFWriteDirectory(tif) == 1;
    // Closed before the result is examined: the handle is a raw pointer that a throw would leak,
    // and it must not outlive memory.
    TIFFClose(tif);
    if (!ok)
        FailTiff(memory.Message);
    return std::move(memory.Data);
}

// Into a file, the strips go straight to the disk after a small TIFF of
// the same layout, whose first directory is then made to describe them:
// the metadata a library wrote into that directory stays where it points.
void EncodeTiffIntoFile(int fd, const TBitmap& bitmap, const TEncodeSettings& settings)
{
    std::vector<uint8_t> plainHead;
    std::span<const uint8_t> head = settings.TiffHead;
    if (head.empty()) {
        // Without a prepared head, a one-pixel TIFF of the same pixel format and resolution serves
        // as one, so its tags already match the samples written later.
        plainHead = EncodeTiffInMemory(OnePixel(bitmap.PixelFormat()), settings.Resolution);
        head = plainHead;
    }
    TTiffFile file(fd);
    // The head has to be in the file before libtiff opens it, because mode "a" adds to an existing
    // TIFF.
    file.Put(head);
    TIFF* tif = OpenTiffFile(file, "a");
    // The flush writes out the strip still being buffered, so that ReadStrips finds the final
    // place and size of each strip.
    bool ok = WriteTiffPicture(tif, bitmap, settings.Resolution) && TIFFFlushData(tif) == 1;
    TTiffStrips strips;
    ok = ok && ReadStrips(tif, strips);
    // The directory libtiff would add is not wanted: the head's describes the strips.
    file.Discard = true;
    // Closing would write the pending directory, so Discard has to be set before this call.
    TIFFClose(tif);
    if (!ok)
        FailTiff(file.Message);
    // Comes last, once libtiff has let go of the file and the strips are known to be complete.
    // After a failure the head is not changed to point at them.
    DescribeStrips(fd, strips);
}

void EncodeTiff(const TBitmap& bitmap, const TEncodeSettings& settings, TByteSink& out)
{
    // A negative number means the sink has no file behind it. On that path only the resolution is
    // passed on; settings.TiffHead is used just when writing into a file.
    if (out.File() >= 0)
        EncodeTiffIntoFile(out.File(), bitmap, settings);
    else
        out.Put(EncodeTiffInMemory(bitmap, settings.Resolution));
}

// A sink that keeps everything.
class TMemorySink : public TByteSink
{
public:
    void Put(std::span<const uint8_t> bytes) override
    {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> Bytes;
};

} // namespace

void EncodeImage(
    const TBitmap& bitmap, TOutputFormat format, int quality, const TEncodeSettings& settings, TByteSink& out)
{
    // Checked before anything is put, so a refused picture leaves the sink untouched.
    RequireBitmap24(bitmap, format);
    switch (format) {
    case TOutputFormat::Png:
        EncodePng(bitmap, settings, out);
        break;
    case TOutputFormat::Jpeg:
        // quality matters here and for WebP, AVIF and JPEG XL; the PNG, BMP and TIFF branches do
        // not use it.
        out.Put(EncodeJpeg(bitmap, quality, settings));
        break;
    case TOutputFormat::Bmp:
        EncodeBmp(bitmap, [&](std::span<const uint8_t> piece) { out.Put(piece); });
        break;
    case TOutputFormat::Tiff:
        EncodeTiff(bitmap, settings, out);
        break;
    case TOutputFormat::Webp:
        out.Put(EncodeWebp(bitmap, quality, settings));
        break;
    case TOutputFormat::Avif:
        out.Put(EncodeAvif(bitmap, quality, settings));
        break;
    case TOutputFormat::Jxl:
        out.Put(EncodeJxl(bitmap, quality, settings));
        break;
    }
}

std::vector<uint8_t> EncodeImage(
    const TBitmap& bitmap, TOutputFormat format, int quality, const TEncodeSettings& settings)
{
    TMemorySink sink;
    EncodeImage(bitmap, format, quality, settings, sink);
    // Moves the collected bytes out of the sink, which is about to be destroyed, and so avoids
    // copying the whole file.
    return std::move(sink.Bytes);
}

TBitmap OnePixel(TPixelFormat format)
{
    TBitmap pixel;
    pixel.SetPixelFormat(format);
    pixel.SetSize(1, 1);
    // Clears 3 bytes for a 24-bit pixel and 4 for a 32-bit one. Below 8 bits a pixel the division
    // gives 0 and nothing would be cleared.
    std::memset(pixel.ScanLine(0), 0, static_cast<size_t>(BitsPerPixel(format) / 8));
    return pixel;
}
