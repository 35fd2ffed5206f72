// libFuzzer target: 16-bit PNG and TIFF pictures stamped and written at 16
// bits, as PNG and as TIFF. A damaged file raises the program's own error.
// Pictures above 4 MP are passed over: the fuzzer looks for faults in the
// parsing, and the memory bound of large pictures has tests of its own.
#include "platform/core/Exception.h"
#include "platform/imageformats/files/DeepPicture.h"
#include "platform/imageformats/files/PictureSize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    try {
        if (!IsDeepPicture(file))
            return 0;
        const auto declared = DeclaredPictureSize(file);
        if (!declared || int64_t { declared->first } * declared->second > (int64_t { 4 } << 20))
            return 0;
        for (const TOutputFormat format : { TOutputFormat::Png, TOutputFormat::Tiff }) {
            (void)StampDeepPicture(
                file, format, 6, std::nullopt, [](int, int) {},
                [](TDeepPixels& pixels) {
                    // Touch the first and last sample, as a mark at opposite corners would.
                    pixels.Row(0)[0] ^= 0xFFFF;
                    pixels.Row(pixels.Height - 1)[pixels.Width * pixels.Channels - 1] ^= 0xFFFF;
                });
        }
    } catch (const Exception&) {
    }
    return 0;
}
