// Fuzzes the rla reader (see fuzz_legacy_common.h for how to run).
#include "fuzz_legacy_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_legacy::Run(data, size, [](std::span<const uint8_t> in) { DecodeRla(in); });
}
