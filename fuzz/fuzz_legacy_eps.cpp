// Fuzzes the EPS reader's own part: the DOS EPS header and its previews.
// Ghostscript is left out (a program that is not there), so PostScript
// input ends in the "needs Ghostscript" error.
#include "fuzz_legacy_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_legacy::StartGui();
    GhostscriptSettings().program = "/nonexistent/gs";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_legacy::Run(data, size, [](std::span<const uint8_t> in) { DecodeEps(in); });
}
