// libFuzzer target: the TIFF reader must decode or raise its error, nothing else.
#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)DecodeTiff({ data, size });
    } catch (const Exception&) {
    }
    return 0;
}
