// Shared body of the legacy readers' fuzz targets: one decode of the input;
// errors of the program's own kind are the expected outcome of bad data.
//
//   ./fuzz_legacy_psd -max_len=65536 -timeout=10 SEEDS   (seeds: files of that format)
#pragma once

#include "platform/core/Exception.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <span>

namespace fuzz_legacy
{

// Text and fonts (metafiles) need a GUI application; no display is used.
inline void StartGui()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(argc, argv);
}

template <typename F> int Run(const uint8_t* data, size_t size, F&& decode)
{
    try {
        decode(std::span<const uint8_t>(data, size));
    } catch (const Exception&) {
    }
    return 0;
}

// The metafile targets: the header, then playing the records at a small size
// (which parses every record). Each target keeps to its own kind of metafile.
inline int RunMetafile(const uint8_t* data, size_t size, bool enhanced)
{
    return Run(data, size, [enhanced](std::span<const uint8_t> in) {
        TMetafile metafile;
        metafile.data.assign(in.begin(), in.end());
        ParseMetafile(metafile);
        if (metafile.enhanced == enhanced)
            RenderMetafile(metafile, 48, 40);
    });
}

} // namespace fuzz_legacy
