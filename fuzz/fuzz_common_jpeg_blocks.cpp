// libFuzzer target: the JPEG entropy copy takes a file or declines it, never
// reads or writes out of bounds, and a file it writes with a few MCUs coded
// anew decodes whenever the file it came from does.
#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/JpegEntropy.h"
#include "platform/imageformats/common/JpegSession.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{

bool Decodes(std::span<const uint8_t> file)
{
    try {
        (void)DecodeJpeg(file);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    TJpegSession session;
    if (!OpenJpeg(session, file))
        return 0;
    try {
        CheckJpegSize(session, size);
    } catch (const Exception&) {
        return 0;
    }
    auto entropy = std::make_unique<TJpegEntropy>();
    if (!entropy->Open(session.Info, file))
        return 0;
    // A few MCUs picked by the file's length; every other one changed.
    const int left = static_cast<int>(size % static_cast<size_t>(entropy->McusX()));
    const int top = static_cast<int>(size / 7 % static_cast<size_t>(entropy->McusY()));
    TMcuBlocks kept;
    kept.Reset(entropy->Components(), left, top, std::min(3, entropy->McusX() - left),
        std::min(2, entropy->McusY() - top));
    if (!entropy->Read(kept))
        return 0;
    int n = 0;
    for (int y = kept.Top; y < kept.Top + kept.Height; ++y)
        for (int x = kept.Left; x < kept.Left + kept.Width; ++x, ++n) {
            if (n % 2 != 0)
                continue;
            kept.Touch(x, y);
            int16_t* blocks = kept.Mcu(x, y);
            blocks[0] = static_cast<int16_t>(blocks[0] + 5);
            blocks[63] = static_cast<int16_t>(data[size - 1] % 31 - 15);
            blocks[64 * (kept.PerMcu - 1) + 9] = static_cast<int16_t>(data[size / 2] * 3 - 380);
        }
    std::vector<uint8_t> out = { 0xFF, 0xD8 };
    if (!entropy->Write(kept, out))
        return 0;
    if (Decodes(file) && !Decodes(out)) {
        std::fprintf(stderr, "the copy of a file that decodes does not\n");
        __builtin_trap();
    }
    return 0;
}
