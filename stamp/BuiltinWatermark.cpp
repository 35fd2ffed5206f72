/*
 * Decodes the BMP bytes linked into the program anew on each call.
 */
#include "stamp/BuiltinWatermark.h"

#include "platform/graphics/BmpCodec.h"

#include <span>

extern const unsigned char kBuiltinWatermarkBmp[];
extern const unsigned long kBuiltinWatermarkBmp_size;

TBitmap BuiltinWatermark()
{
    return DecodeBmp(std::span<const uint8_t>(kBuiltinWatermarkBmp, kBuiltinWatermarkBmp_size));
}
