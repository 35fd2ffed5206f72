/*
 * Turns a bitmap into a complete WebP, AVIF or JPEG XL file held in memory. Each encoder maps the
 * quality, or the lossless setting, to its library's own scale, hands over the pixels in the
 * channel order the library takes, and copies the result into a vector. AVIF and JPEG XL take the
 * metadata before they encode; WebP encodes the bare picture first and then wraps it in a
 * container with the metadata chunks. The steps carry a status instead of throwing at once, so
 * that the libraries' buffers are released before a failure is raised.
 */
#include "platform/imageformats/files/ModernEncoders.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/PixelRows.h"

#include <avif/avif.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

// Chooses between four bytes a pixel with alpha last and three bytes without. Whatever is not
// pf32bit is taken as 24-bit with no check, so the caller must convert other formats first.
bool IsBgra(const TBitmap& bitmap)
{
    return bitmap.PixelFormat() == pf32bit;
}

int Workers()
{
    // hardware_concurrency may give 0 when the count is not known, and the encoder needs at least
    // one thread.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

// --- WebP -------------------------------------------------------------------

namespace
{

// The metadata as the chunks of an extended WebP (libwebpmux writes the
// VP8X header that announces them).
std::vector<uint8_t> WithWebpChunks(std::vector<uint8_t> webp, const TEncodeSettings& settings)
{
    // Without metadata the plain file goes back as it is and no container is built.
    if (settings.Exif.empty() && settings.Xmp.empty() && settings.Icc.empty())
        return webp;
    std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), WebPMuxDelete);
    if (!mux)
        throw EOutOfMemory(msg::OutOfMemory);
    // The 0 passed here and for the chunks below tells the library not to copy, so webp and the
    // bytes in settings must stay alive and unchanged until WebPMuxAssemble has run.
    const WebPData image { webp.data(), webp.size() };
    bool ok = WebPMuxSetImage(mux.get(), &image, 0) == WEBP_MUX_OK;
    const std::pair<const char*, std::span<const uint8_t>> chunks[]
        = { { "ICCP", settings.Icc }, { "EXIF", settings.Exif }, { "XMP ", settings.Xmp } };
    for (const auto& [name, bytes] : chunks) {
        const WebPData data { bytes.data(), bytes.size() };
        // An empty block gets no chunk, and after a failure nothing more is set. Chunk names are
        // exactly four characters, hence the space that ends "XMP ".
        ok = ok && (bytes.empty() || WebPMuxSetChunk(mux.get(), name, &data, 0) == WEBP_MUX_OK);
    }
    WebPData assembled { nullptr, 0 };
    ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    std::vector<uint8_t> out;
    if (ok)
        out.assign(assembled.bytes, assembled.bytes + assembled.size);
    // The assembled bytes are the library's own allocation, already copied to out. They are
    // released before the throw so that a failure does not leak them.
    WebPDataClear(&assembled);
    if (!ok)
        throw EInvalidGraphicOperation("WebP encoder: the metadata cannot be put in");
    return out;
}

} // namespace

// Imports the pixels, encodes them through a memory writer and passes the finished file to
// WithWebpChunks. The picture and the writer are freed by hand, so the error checks wait until
// both are released.
std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap, int quality, const TEncodeSettings& settings)
{
    if (bitmap.Width() > WEBP_MAX_DIMENSION || bitmap.Height() > WEBP_MAX_DIMENSION)
        throw EInvalidGraphicOperation(
            Format("WebP holds pictures of up to %d x %d pixels, and this one is %d x %d", WEBP_MAX_DIMENSION,
                WEBP_MAX_DIMENSION, bitmap.Width(), bitmap.Height()));
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw EInvalidGraphicOperation("WebP encoder: the library cannot start");
    // In lossless mode libwebp reads this value as effort: a higher one gives a smaller file more
    // slowly, not other pixels.
    config.quality = static_cast<float>(std::clamp(quality, 1, 100));
    config.lossless = settings.Lossless ? 1 : 0;
    config.exact = settings.Lossless ? 1 : 0; // colour under transparent pixels kept as well
    config.thread_level = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        throw EInvalidGraphicOperation("WebP encoder: the library cannot start");
    // Must be set before the import, which by this flag either keeps the pixels as ARGB or
    // converts them to YUV with colour at half resolution. Lossless needs the ARGB form.
    picture.use_argb = settings.Lossless ? 1 : 0;
    picture.width = bitmap.Width();
    picture.height = bitmap.Height();
    const int stride = static_cast<int>(bitmap.ScanLineDistance());
    const bool imported = IsBgra(bitmap) ? WebPPictureImportBGRA(&picture, bitmap.ScanLine(0), stride)
                                         : WebPPictureImportBGR(&picture, bitmap.ScanLine(0), stride);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = imported && WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    std::vector<uint8_t> out;
    if (ok)
        out.assign(writer.mem, writer.mem + writer.size);
    // The writer's memory is separate from the picture's and needs its own release, after a
    // failure too.
    WebPMemoryWriterClear(&writer);
    // The import fails when its buffers cannot be allocated, so it counts as out of memory
    // whatever the error code says.
    if (!imported || error == VP8_ENC_ERROR_OUT_OF_MEMORY)
        throw EOutOfMemory(msg::OutOfMemory);
    if (!ok)
        throw EInvalidGraphicOperation(Format("WebP encoder: error %d", static_cast<int>(error)));
    return WithWebpChunks(std::move(out), settings);
}

// --- AVIF -------------------------------------------------------------------

int AvifQuantizer(int quality)
{
    // Scales 100 - quality to the quantiser range of 0 to 63; the added 50 rounds to the nearest.
    // Quality 90 gives (10 * 63 + 50) / 100 = 6, and quality 0 is first raised to 1.
    return ((100 - std::clamp(quality, 1, 100)) * 63 + 50) / 100;
}

// Converts the bitmap to YUV, attaches the metadata to the image and encodes both together. The
// quality also decides the colour layout: 94 stores colour at half resolution in each direction,
// 95 at full resolution.
std::vector<uint8_t> EncodeAvif(const TBitmap& bitmap, int quality, const TEncodeSettings& settings)
{
    // Lossless keeps RGB as it is (the identity matrix) at full colour
    // resolution; the top qualities keep every colour sample as JPEG does.
    const bool fullColour = settings.Lossless || quality >= 95;
    std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(
        avifImageCreate(static_cast<uint32_t>(bitmap.Width()), static_cast<uint32_t>(bitmap.Height()), 8,
            fullColour ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420),
        avifImageDestroy);
    if (!image)
        throw EOutOfMemory(msg::OutOfMemory);
    // Range and matrix steer avifImageRGBToYUV, so they have to be set before it runs. The
    // identity matrix needs the 4:4:4 layout, which fullColour ensures for lossless.
    image->yuvRange = AVIF_RANGE_FULL;
    if (settings.Lossless)
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = IsBgra(bitmap) ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    // The struct wants a mutable pointer, but this conversion only reads through it. The pixels
    // stay the bitmap's, so rgb has nothing to free.
    rgb.pixels = const_cast<uint8_t*>(bitmap.ScanLine(0));
    rgb.rowBytes = static_cast<uint32_t>(bitmap.ScanLineDistance());
    avifResult result = avifImageRGBToYUV(image.get(), &rgb);
    if (result == AVIF_RESULT_OK && !settings.Icc.empty())
        avifImageSetProfileICC(image.get(), settings.Icc.data(), settings.Icc.size());
    if (result == AVIF_RESULT_OK && !settings.Exif.empty())
        avifImageSetMetadataExif(image.get(), settings.Exif.data(), settings.Exif.size());
    if (result == AVIF_RESULT_OK && !settings.Xmp.empty())
        avifImageSetMetadataXMP(image.get(), settings.Xmp.data(), settings.Xmp.size());
    std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(
        avifEncoderCreate(), avifEncoderDestroy);
    if (!encoder)
        throw EOutOfMemory(msg::OutOfMemory);
    encoder->maxThreads = Workers();
    encoder->speed = 6; // the codec's slowest settings take minutes for a photograph
    const int quantizer = settings.Lossless ? AVIF_QUANTIZER_LOSSLESS : AvifQuantizer(quality);
    // Equal bounds pin the quantiser to one value. Alpha gets the same one, so lossless covers it
    // too.
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    avifRWData output = AVIF_DATA_EMPTY;
    if (result == AVIF_RESULT_OK)
        result = avifEncoderWrite(encoder.get(), image.get(), &output);
    std::vector<uint8_t> out;
    if (result == AVIF_RESULT_OK)
        out.assign(output.data, output.data + output.size);
    avifRWDataFree(&output);
    if (result == AVIF_RESULT_OUT_OF_MEMORY)
        throw EOutOfMemory(msg::OutOfMemory);
    if (result != AVIF_RESULT_OK)
        throw EInvalidGraphicOperation(std::string("AVIF encoder: ") + avifResultToString(result));
    return out;
}

// --- JPEG XL ----------------------------------------------------------------

float JxlDistance(int quality)
{
    // Two curves that meet at quality 30, where both give 6.4 with the same slope: a straight line
    // above, a steepening parabola below. Quality 90 gives 0.1 + 10 * 0.09 = 1.0, and quality 1
    // gives about 23.9.
    const float q = static_cast<float>(std::clamp(quality, 1, 100));
    const float distance
        = q >= 30 ? 0.1f + (100 - q) * 0.09f : 53.0f / 3000.0f * q * q - 23.0f / 20.0f * q + 25.0f;
    return std::max(distance, 0.1f);
}

namespace
{

struct JxlEncoderFree {
    void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
// libjxl hands out its thread runner as an untyped pointer, so the unique_ptr holds void and needs
// this deleter.
struct RunnerFree {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

// The samples in red, green, blue (and alpha) order, rows packed.
std::vector<uint8_t> RgbSamples(const TBitmap& bitmap, int channels)
{
    // Rows have no padding, to match the alignment of 0 in EncodeJxl's pixel format: 5 pixels of 3
    // channels take 15 bytes, whatever distance the bitmap keeps between its rows.
    const size_t row = static_cast<size_t>(bitmap.Width()) * channels;
    std::vector<uint8_t> samples(row * static_cast<size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        pixelrows::SwapRedBlue(bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()), channels,
            samples.data() + row * static_cast<size_t>(y));
    return samples;
}

// The EXIF box holds the offset of the TIFF header (here 0) before it.
std::vector<uint8_t> ExifBox(std::span<const uint8_t> tiff)
{
    std::vector<uint8_t> box(4, 0);
    box.insert(box.end(), tiff.begin(), tiff.end());
    return box;
}

// Drains the encoder into a buffer that starts at 64 KiB and doubles when full. A file of 100,000
// bytes outgrows 65,536, takes the buffer to 131,072 and is cut back by the 31,072 left over.
// After false, out holds no usable file.
bool Fill(JxlEncoder* encoder, std::vector<uint8_t>& out)
{
    out.resize(size_t { 1 } << 16);
    uint8_t* next = out.data();
    size_t available = out.size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
        if (status == JXL_ENC_SUCCESS) {
            out.resize(out.size() - available);
            return true;
        }
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return false;
        // The resize may move the buffer, so the position is kept as an offset and next is rebuilt
        // from it.
        const size_t written = static_cast<size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + written;
        available = out.size() - written;
    }
}

} // namespace

// The library expects this order: runner, basic info and colour, then boxes, then the frame, then
// the closing of the input. Each step runs only if those before it succeeded.
std::vector<uint8_t> EncodeJxl(const TBitmap& bitmap, int quality, const TEncodeSettings& settings)
{
    std::unique_ptr<JxlEncoder, JxlEncoderFree> encoder(JxlEncoderCreate(nullptr));
    std::unique_ptr<void, RunnerFree> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!encoder || !runner)
        throw EOutOfMemory(msg::OutOfMemory);
    const int channels = IsBgra(bitmap) ? 4 : 3;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(bitmap.Width());
    info.ysize = static_cast<uint32_t>(bitmap.Height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // JPEG XL counts alpha as an extra channel beside the three colour channels. These two fields
    // and the channel count in the pixel format below have to agree.
    info.alpha_bits = channels == 4 ? 8 : 0;
    info.num_extra_channels = channels == 4 ? 1 : 0;
    // Lossless needs the samples kept in their original colour space; otherwise libjxl converts
    // them to its own, which does not give back exact values.
    info.uses_original_profile = settings.Lossless ? JXL_TRUE : JXL_FALSE;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    const std::vector<uint8_t> exif
        = settings.Exif.empty() ? std::vector<uint8_t> {} : ExifBox(settings.Exif);
    JxlEncoderFrameSettings* frame = nullptr;
    bool ok
        = JxlEncoderSetParallelRunner(encoder.get(), JxlThreadParallelRunner, runner.get()) == JXL_ENC_SUCCESS
        && JxlEncoderSetBasicInfo(encoder.get(), &info) == JXL_ENC_SUCCESS
        && (settings.Icc.empty()
                   ? JxlEncoderSetColorEncoding(encoder.get(), &srgb)
                   : JxlEncoderSetICCProfile(encoder.get(), settings.Icc.data(), settings.Icc.size()))
            == JXL_ENC_SUCCESS;
    // The metadata boxes go before the picture, where a reader finds them first.
    if (ok && (!exif.empty() || !settings.Xmp.empty())) {
        // Boxes must be switched on before the first one is added.
        ok = JxlEncoderUseBoxes(encoder.get()) == JXL_ENC_SUCCESS
            && (exif.empty()
                || JxlEncoderAddBox(encoder.get(), "Exif", exif.data(), exif.size(), JXL_FALSE)
                    == JXL_ENC_SUCCESS)
            && (settings.Xmp.empty()
                || JxlEncoderAddBox(
                       encoder.get(), "xml ", settings.Xmp.data(), settings.Xmp.size(), JXL_FALSE)
                    == JXL_ENC_SUCCESS);
    }
    if (ok) {
        // The frame settings belong to the encoder and are released with it.
        frame = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
        // The search for repeated patches takes over a gigabyte at 12 MP
        // once a flat mark is on the picture, for little gain in a photograph.
        ok = frame != nullptr
            && JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_PATCHES, 0) == JXL_ENC_SUCCESS
            && (settings.Lossless ? JxlEncoderSetFrameLossless(frame, JXL_TRUE)
                                  : JxlEncoderSetFrameDistance(frame, JxlDistance(quality)))
                == JXL_ENC_SUCCESS;
    }
    std::vector<uint8_t> out;
    if (ok) {
        const std::vector<uint8_t> samples = RgbSamples(bitmap, channels);
        const JxlPixelFormat format { static_cast<uint32_t>(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };
        ok = JxlEncoderAddImageFrame(frame, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
        // Says that no more frames or boxes follow. Without it the encoder would not report the
        // file as finished, and Fill could not succeed.
        JxlEncoderCloseInput(encoder.get());
        ok = ok && Fill(encoder.get(), out);
    }
    if (!ok)
        throw EInvalidGraphicOperation(
            Format("JPEG XL encoder: error %d", static_cast<int>(JxlEncoderGetError(encoder.get()))));
    return out;
}
