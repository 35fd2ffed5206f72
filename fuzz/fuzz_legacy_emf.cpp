// Fuzzes the emf metafile reader: the header, then playing the records
// at a small size (which parses every record).
#include "fuzz_legacy_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_legacy::StartGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_legacy::Run(data, size, [](std::span<const uint8_t> in) {
        TMetafile metafile;
        metafile.data.assign(in.begin(), in.end());
        ParseMetafile(metafile);
        if (!metafile.enhanced) // WMF data belongs to the other target
            return;
        RenderMetafile(metafile, 48, 40);
    });
}
