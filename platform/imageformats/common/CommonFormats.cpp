#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"

void RegisterCommonFormats()
{
    auto bmp = [](std::span<const uint8_t> data, const std::string&) -> std::unique_ptr<TGraphic> {
        return std::make_unique<TBitmap>(DecodeBmp(data));
    };
    TPicture::RegisterFileFormat("bmp", "Windows bitmaps", bmp);
    TPicture::RegisterFileFormat("dib", "Device independant Windows bitmaps", bmp);
    TPicture::RegisterFileFormat("rle", "Run length encoded Windows bitmaps", bmp);
}
