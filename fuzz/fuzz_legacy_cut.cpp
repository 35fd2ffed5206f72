// Fuzzes the Dr. Halo reader: the first two bytes give the length of a .pal
// file taken from the input's start, the rest is the picture.
#include "fuzz_legacy_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_legacy::Run(data, size, [](std::span<const uint8_t> in) {
        if (in.size() < 2)
            return;
        const size_t palette = std::min<size_t>(size_t { in[0] } | size_t { in[1] } << 8, in.size() - 2);
        DecodeCut(in.subspan(2 + palette), in.subspan(2, palette));
    });
}
