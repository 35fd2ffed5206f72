// Fuzzes the wmf metafile reader.
#include "fuzz_legacy_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_legacy::StartGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // With false, input that parses as an enhanced metafile returns 0 without being rendered.
    return fuzz_legacy::RunMetafile(data, size, false);
}
