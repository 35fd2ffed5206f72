// libFuzzer target: the PNG readers (the 8-bit one and the 16-bit one) must
// decode or raise their error, nothing else.
#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)DecodePng({ data, size });
    } catch (const Exception&) {
    }
    try {
        (void)DecodeDeepPng({ data, size });
    } catch (const Exception&) {
    }
    return 0;
}
