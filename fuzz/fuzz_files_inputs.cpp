// libFuzzer target: what vellumstamp tells from a file's first bytes and
// header alone (its type by signature and by name, why it cannot be read,
// the size it declares for the memory budget) must answer for any bytes.
#include "platform/core/Exception.h"
#include "platform/imageformats/files/FileTypes.h"
#include "platform/imageformats/files/PictureSize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    try {
        (void)ReaderBySignature(bytes);
        (void)ReaderForFile(bytes, "input.jpg");
        (void)UnreadableReason("input.nef");
        if (const auto declared = DeclaredPictureSize(bytes);
            declared && (declared->first <= 0 || declared->second <= 0))
            __builtin_trap(); // a size is a size
    } catch (const Exception&) {
    }
    return 0;
}
