// libFuzzer target: the GIF reader must decode or raise its error, nothing else.
#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A mutated screen size makes almost every input a background fill of
    // up to 2^28 pixels (a second each under the sanitizers), which starves
    // the search of the decoding itself; large screens are tested apart.
    if (size >= 10) {
        const uint32_t width = data[6] | data[7] << 8;
        const uint32_t height = data[8] | data[9] << 8;
        if (width * height > (1u << 22))
            return 0;
    }
    try {
        (void)DecodeGif({ data, size });
    } catch (const Exception&) {
    }
    return 0;
}
