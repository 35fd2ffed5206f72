// WebP through libwebp. A still picture is decoded straight into the
// bitmap's rows in our byte order; an animation through libwebpdemux, whose
// first frame is drawn on the canvas.
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "WebP image";

// Keeps a file cut short and a lack of memory apart from damage; a status not named here falls
// through to the last call. Each branch raises, so callers need no return after it.
[[noreturn]] void FailStatus(VP8StatusCode status)
{
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        FailTruncated(kKind);
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        throw EOutOfMemory(msg::OutOfMemory);
    if (status == VP8_STATUS_UNSUPPORTED_FEATURE)
        Fail(kKind, "a feature this reader does not know");
    Fail(kKind, "the picture data is damaged");
}

TBitmap DecodeAnimation(std::span<const uint8_t> file)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        Fail(kKind, "the decoder cannot start");
    // The same byte order as a pf32bit row, with straight alpha, so whole rows can be copied
    // without touching single pixels.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data { file.data(), file.size() };
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    if (!decoder)
        Fail(kKind, "the animation is damaged");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
        Fail(kKind, "the animation is damaged");
    BitmapRows out = RowsFor(info.canvas_width, info.canvas_height, pf32bit);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        Fail(kKind, "the first frame is damaged");
    // The canvas has no padding between rows: at 100 pixels wide a row is 400 bytes and row 3
    // starts at byte 1200. The canvas belongs to the decoder and is copied while that is alive.
    const size_t row = static_cast<size_t>(out.Width()) * 4;
    for (int y = 0; y < out.Height(); ++y)
        std::memcpy(out.Row(y), canvas + row * static_cast<size_t>(y), row);
    return out.Finish();
}

} // namespace

TBitmap DecodeWebp(std::span<const uint8_t> file)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        Fail(kKind, "the decoder cannot start");
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &config.input);
    if (status != VP8_STATUS_OK)
        FailStatus(status);
    // The canvas declared, before libwebp's animation decoder allocates it.
    CheckImageSize(config.input.width, config.input.height);
    // WebPDecode refuses animations, so they go through the demuxer.
    if (config.input.has_animation)
        return DecodeAnimation(file);
    const bool alpha = config.input.has_alpha != 0;
    BitmapRows out = RowsFor(config.input.width, config.input.height, alpha ? pf32bit : pf24bit);
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    // libwebp writes into the bitmap's own memory, row y at Row(0) plus y times Stride(), so the
    // rows must follow one another from the top at that distance.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.Row(0);
    config.output.u.RGBA.stride = static_cast<int>(out.Stride());
    config.output.u.RGBA.size = out.Stride() * static_cast<size_t>(out.Height());
    const VP8StatusCode decoded = WebPDecode(file.data(), file.size(), &config);
    // Comes before the status is looked at, so that a failed decode releases it too; external
    // memory is left alone, so the bitmap keeps its pixels.
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK)
        FailStatus(decoded);
    return out.Finish();
}
