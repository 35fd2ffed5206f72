// libFuzzer target: the JPEG reader must decode or raise its error, nothing else.
#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)DecodeJpeg({ data, size });
    } catch (const Exception&) {
    }
    return 0;
}
