// Fuzzes the fax reader (TIFF Class F through libtiff, raw Group 3) and the
// TIFF previews of EPS files.
#include "fuzz_legacy_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_legacy::Run(data, size, [](std::span<const uint8_t> in) { DecodeFax(in); });
    return fuzz_legacy::Run(data, size, [](std::span<const uint8_t> in) { DecodeTiffPreview(in); });
}
