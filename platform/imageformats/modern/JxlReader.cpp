// JPEG XL through libjxl, on its worker threads. The decoder applies the
// picture's orientation and gives 8-bit samples (deeper ones rounded by
// it); rows arrive through a callback and are written in our byte order,
// so the picture is held once.
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstring>
#include <memory>
#include <optional>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "JPEG XL image";
// A metadata box decompressed beyond this is left out.
constexpr size_t kMaxBoxBytes = size_t { 16 } << 20;

struct DecoderFree {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerFree {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

// A decoder over the whole file, told every event in `events`.
struct Session {
    std::unique_ptr<JxlDecoder, DecoderFree> decoder;
    std::unique_ptr<void, RunnerFree> runner;

    Session(std::span<const uint8_t> file, int events, bool threads)
    {
        decoder.reset(JxlDecoderCreate(nullptr));
        if (!decoder)
            throw EOutOfMemory(msg::OutOfMemory);
        if (threads) {
            runner.reset(
                JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
            if (!runner
                || JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get())
                    != JXL_DEC_SUCCESS)
                Fail(kKind, "the decoder cannot start");
        }
        if (JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS
            || JxlDecoderSetInput(decoder.get(), file.data(), file.size()) != JXL_DEC_SUCCESS)
            Fail(kKind, "the decoder cannot start");
        // The input is left open: a file cut short then asks for more, which
        // is reported as such, where a closed input would have the library
        // print its own diagnostics.
    }

    // The next event; damage raises, and so does the end of the bytes
    // unless it may come there (JXL_DEC_SUCCESS is then given).
    JxlDecoderStatus Next(bool endMayCome = false)
    {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_ERROR)
            Fail(kKind, "the file is damaged");
        if (status == JXL_DEC_NEED_MORE_INPUT && endMayCome)
            return JXL_DEC_SUCCESS;
        if (status == JXL_DEC_NEED_MORE_INPUT)
            FailTruncated(kKind);
        return status;
    }
};

struct Target {
    BitmapRows* rows;
    int channels;
};

void PutPixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels)
{
    const auto* t = static_cast<const Target*>(opaque);
    const auto* in = static_cast<const uint8_t*>(pixels);
    uint8_t* out = t->rows->Row(static_cast<int>(y)) + x * static_cast<size_t>(t->channels);
    for (size_t i = 0; i < count; ++i, in += t->channels, out += t->channels) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (t->channels == 4)
            out[3] = in[3];
    }
}

bool IsSrgb(const JxlColorEncoding& c)
{
    return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65
        && c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

} // namespace

TBitmap DecodeJxl(std::span<const uint8_t> file)
{
    Session s(file, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE, true);
    JxlDecoderSetUnpremultiplyAlpha(s.decoder.get(), JXL_TRUE);
    std::optional<BitmapRows> rows;
    Target target { nullptr, 3 };
    for (;;) {
        const JxlDecoderStatus status = s.Next();
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(s.decoder.get(), &info) != JXL_DEC_SUCCESS)
                Fail(kKind, "the header is damaged");
            // The size is of the stored frame; orientations 5 to 8 turn it a quarter.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const int64_t width = turned ? info.ysize : info.xsize;
            const int64_t height = turned ? info.xsize : info.ysize;
            target.channels = info.alpha_bits > 0 ? 4 : 3;
            rows.emplace(RowsFor(width, height, target.channels == 4 ? pf32bit : pf24bit));
            target.rows = &*rows;
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (!rows)
                Fail(kKind, "the header is missing");
            const JxlPixelFormat format { static_cast<uint32_t>(target.channels), JXL_TYPE_UINT8,
                JXL_NATIVE_ENDIAN, 0 };
            if (JxlDecoderSetImageOutCallback(s.decoder.get(), &format, PutPixels, &target)
                != JXL_DEC_SUCCESS)
                Fail(kKind, "the picture's layout is not read");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break; // the first frame (of an animation, the first)
        } else if (status == JXL_DEC_SUCCESS) {
            Fail(kKind, "the file holds no picture");
        }
    }
    return rows->Finish();
}

TDeclaredSize JxlSize(std::span<const uint8_t> file)
{
    Session s(file, JXL_DEC_BASIC_INFO, false);
    JxlBasicInfo info;
    if (s.Next() != JXL_DEC_BASIC_INFO || JxlDecoderGetBasicInfo(s.decoder.get(), &info) != JXL_DEC_SUCCESS)
        Fail(kKind, "the header is damaged");
    // libjxl decodes into planes of floats, several of them, and its encoder
    // (a JPEG XL written again) takes three times as much.
    return { info.xsize, info.ysize, 40 };
}

TEmbeddedMetadata JxlMetadata(std::span<const uint8_t> file)
{
    return Guarded([&] {
        Session s(file, JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX, false);
        JxlDecoderSetDecompressBoxes(s.decoder.get(), JXL_TRUE);
        TEmbeddedMetadata m;
        std::vector<uint8_t> box;
        std::vector<uint8_t>* into = nullptr; // the part the current box fills
        size_t filled = 0; // bytes of `box` written before the buffer last set
        const auto endBox = [&] {
            if (into == nullptr)
                return;
            const size_t left = JxlDecoderReleaseBoxBuffer(s.decoder.get());
            box.resize(box.size() - left);
            *into = std::move(box);
            box.clear();
            into = nullptr;
        };
        for (;;) {
            // The input being open, the end of the last box is the end of the bytes.
            const JxlDecoderStatus status = s.Next(true);
            if (status == JXL_DEC_COLOR_ENCODING) {
                JxlColorEncoding encoding;
                const bool known = JxlDecoderGetColorAsEncodedProfile(
                                       s.decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding)
                    == JXL_DEC_SUCCESS;
                size_t size = 0;
                if (!(known && IsSrgb(encoding))
                    && JxlDecoderGetICCProfileSize(
                           s.decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size)
                        == JXL_DEC_SUCCESS) {
                    m.Icc.resize(size);
                    if (JxlDecoderGetColorAsICCProfile(
                            s.decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, m.Icc.data(), size)
                        != JXL_DEC_SUCCESS)
                        m.Icc.clear();
                }
            } else if (status == JXL_DEC_BOX) {
                endBox();
                JxlBoxType type;
                if (JxlDecoderGetBoxType(s.decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS)
                    continue;
                const std::string_view name(type, 4);
                if ((name == "Exif" && m.Exif.empty()) || (name == "xml " && m.Xmp.empty())) {
                    into = name == "Exif" ? &m.Exif : &m.Xmp;
                    box.resize(65536);
                    filled = 0;
                    JxlDecoderSetBoxBuffer(s.decoder.get(), box.data(), box.size());
                }
            } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && into != nullptr) {
                const size_t left = JxlDecoderReleaseBoxBuffer(s.decoder.get());
                filled = box.size() - left;
                if (box.size() * 2 > kMaxBoxBytes) {
                    box.clear();
                    into = nullptr;
                    continue;
                }
                box.resize(box.size() * 2);
                JxlDecoderSetBoxBuffer(s.decoder.get(), box.data() + filled, box.size() - filled);
            } else if (status == JXL_DEC_SUCCESS) {
                endBox();
                break;
            }
        }
        // The EXIF box starts with the offset of the TIFF header past its first four bytes.
        if (m.Exif.size() >= 4) {
            const size_t offset = (size_t { m.Exif[0] } << 24) | (size_t { m.Exif[1] } << 16)
                | (size_t { m.Exif[2] } << 8) | m.Exif[3];
            if (offset < m.Exif.size() - 4)
                m.Exif.erase(m.Exif.begin(), m.Exif.begin() + 4 + static_cast<ptrdiff_t>(offset));
            else
                m.Exif.clear();
        }
        return m;
    });
}

bool IsJxlFile(std::span<const uint8_t> head)
{
    static constexpr uint8_t container[] = { 0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n' };
    return (head.size() >= 2 && head[0] == 0xFF && head[1] == 0x0A)
        || (head.size() >= sizeof container && std::memcmp(head.data(), container, sizeof container) == 0);
}
