// Fuzzes LoadPanel on watermark files of both forms (bzip2 and plain
// component streams), into a component with the panel's property table. A
// panel that loads must also survive writing and reading itself back.
//
// Seeds: run once with VS_FUZZ_WRITE_SEEDS=<folder> to write saved files
// (compressed and plain) of several panels into that folder, then fuzz:
//   VS_FUZZ_WRITE_SEEDS=corpus ./fuzz_watermark -runs=0
//   ./fuzz_watermark -max_len=200000 -timeout=30 corpus
#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "platform/imageformats/Registry.h"
#include "tests/persist/PanelStandIn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using persist_testing::TPanelStandIn;

namespace
{

int inputFd = -1;
std::string inputPath;

TBitmap pattern(int width, int height, TPixelFormat format)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y,
                RGB(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x * 3 + y * 5),
                    static_cast<uint8_t>(x + y * 11)));
    return bitmap;
}

void writeSeeds(const std::string& folder)
{
    struct Seed {
        const char* name;
        int width, height;
        TPixelFormat format;
        bool frame;
        int cursor;
    };
    const Seed seeds[] = {
        { "designed", 254, 58, pf24bit, false, crDefault },
        { "small8", 9, 5, pf8bit, true, crSizeAll },
        { "small4", 7, 3, pf4bit, false, crSizeNWSE },
        { "small1", 17, 2, pf1bit, true, 42 },
        { "empty", 0, 0, pf24bit, false, crDefault },
    };
    for (const Seed& s : seeds) {
        TPanelStandIn panel;
        panel.SetName("PicPanel1");
        if (s.width > 0) {
            panel.Design(pattern(s.width, s.height, s.format));
        }
        panel.Frame = s.frame;
        panel.Cursor = s.cursor;
        const std::string compressed = folder + "/" + s.name + ".wmk";
        Tpersistit(compressed, panel).SavePanel();
        TMemoryStream plain;
        WriteComponent(plain, panel);
        plain.SaveToFile(folder + "/" + s.name + "-plain.wmk");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterImageFormats();
    if (const char* folder = std::getenv("VS_FUZZ_WRITE_SEEDS"))
        writeSeeds(folder);
    // The input goes to LoadPanel as a file; a memory file keeps the disk out of it.
    inputFd = ::memfd_create("watermark", 0);
    if (inputFd < 0)
        std::abort();
    inputPath = "/proc/self/fd/" + std::to_string(inputFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (::ftruncate(inputFd, 0) != 0 || ::pwrite(inputFd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    try {
        Tpersistit(inputPath, panel).LoadPanel();
    } catch (const Exception&) {
        return 0;
    }

    // What loaded must write and read back to the same stream.
    TMemoryStream first;
    WriteComponent(first, panel);
    TPanelStandIn again;
    first.SetPosition(0);
    ReadComponent(first, again);
    TMemoryStream second;
    WriteComponent(second, again);
    if (first.Bytes() != second.Bytes())
        std::abort();
    return 0;
}
