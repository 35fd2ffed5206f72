// libFuzzer target: any picture the readers take, written by vellumstamp's
// lossless writers (PNG, BMP, TIFF) and read back, must come back with the
// very same pixels; a JPEG written of it must read back at its size.
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/FileTypes.h"

#include <cstring>

namespace
{

// Pictures above 1 MP are passed over before they are converted: the
// fuzzer looks for faults in the writers, not for time spent on large ones.
constexpr int64_t kLargest = int64_t { 1 } << 20;

TBitmap Read(std::span<const uint8_t> file, const std::string& reader)
{
    TPicture picture;
    picture.LoadFromBytes(file, reader, "fuzz");
    if (int64_t { picture.Width() } * picture.Height() > kLargest)
        return {};
    return TakeBitmap24(picture);
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.Width()) * 3) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterImageFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    const std::string reader = ReaderBySignature(file);
    // Metafiles and PostScript need a display or Ghostscript; they have targets of their own.
    if (reader.empty() || reader == "wmf" || reader == "emf" || reader == "eps")
        return 0;
    TBitmap picture;
    try {
        picture = Read(file, reader);
    } catch (const Exception&) {
        return 0;
    }
    // An empty picture is refused before any writer sees it.
    if (picture.Width() <= 0 || picture.Height() <= 0)
        return 0;
    const struct {
        TOutputFormat format;
        const char* reader;
    } writers[]
        = { { TOutputFormat::Png, "png" }, { TOutputFormat::Bmp, "bmp" }, { TOutputFormat::Tiff, "tif" } };
    for (const auto& w : writers)
        if (!SamePixels(Read(EncodeImage(picture, w.format), w.reader), picture))
            __builtin_trap();
    try {
        const TBitmap jpeg = Read(EncodeImage(picture, TOutputFormat::Jpeg), "jpg");
        if (jpeg.Width() != picture.Width() || jpeg.Height() != picture.Height())
            __builtin_trap();
    } catch (const Exception&) {
        // JPEG holds at most 65500 pixels a side; the encoder says so.
    }
    return 0;
}
