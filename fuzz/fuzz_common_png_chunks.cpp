// libFuzzer target: the PNG readers on inputs whose chunk CRCs are made
// right first, so mutations reach the image data behind the CRC check.
#include "platform/core/Exception.h"
#include "platform/imageformats/common/CommonReaders.h"

#include <zlib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    for (size_t pos = 8; size >= 8 && size - pos >= 12;) {
        const uint32_t length = uint32_t { file[pos] } << 24 | uint32_t { file[pos + 1] } << 16
            | uint32_t { file[pos + 2] } << 8 | file[pos + 3];
        if (length > size - pos - 12)
            break;
        const uLong crc = crc32(0, file.data() + pos + 4, length + 4);
        for (int i = 0; i < 4; ++i)
            file[pos + 8 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + size_t { length };
    }
    try {
        (void)DecodePng(file);
    } catch (const Exception&) {
    }
    try {
        (void)DecodeDeepPng(file);
    } catch (const Exception&) {
    }
    return 0;
}
