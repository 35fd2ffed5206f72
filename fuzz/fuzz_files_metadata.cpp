// libFuzzer target: a file's metadata read by vellumstamp, then written into
// a small picture of every type that carries it. Bad metadata raises the
// program's own error; nothing else may happen.
#include "platform/core/Exception.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/Metadata.h"

#include <array>

namespace
{

struct TTargets {
    std::array<std::vector<uint8_t>, 3> files;
    TTargets()
    {
        const TBitmap pixel = OnePixel(pf24bit);
        files = { EncodeImage(pixel, TOutputFormat::Png), EncodeImage(pixel, TOutputFormat::Jpeg),
            EncodeImage(pixel, TOutputFormat::Tiff) };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TTargets targets;
    static constexpr TOutputFormat kFormats[]
        = { TOutputFormat::Png, TOutputFormat::Jpeg, TOutputFormat::Tiff };
    try {
        TPictureMetadata metadata = TPictureMetadata::Read({ data, size });
        (void)metadata.Orientation();
        (void)metadata.Resolution();
        metadata.SetUpright();
        (void)metadata.PngChunks();
        for (size_t i = 0; i < 3; ++i)
            (void)metadata.WriteInto(targets.files[i], kFormats[i]);
    } catch (const Exception&) {
    }
    return 0;
}
