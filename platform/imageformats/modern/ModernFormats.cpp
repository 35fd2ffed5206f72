// Registers the readers of the newer formats with the picture loader.
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <webp/decode.h>

using imageformats::BitmapReader;
using imageformats::RegisterReader;

void RegisterModernFormats()
{
    RegisterReader("webp", "WebP images", BitmapReader(DecodeWebp));
    // libheif reads HEIC and AVIF alike, so these four endings share one reader.
    RegisterReader("heic", "HEIC images", BitmapReader(DecodeHeif));
    RegisterReader("heif", "HEIF images", BitmapReader(DecodeHeif));
    RegisterReader("hif", "HEIF images", BitmapReader(DecodeHeif));
    RegisterReader("avif", "AVIF images", BitmapReader(DecodeHeif));
    RegisterReader("jxl", "JPEG XL images", BitmapReader(DecodeJxl));
}

bool ModernDeclaredSize(std::span<const uint8_t> file, TDeclaredSize& size)
{
    int width = 0, height = 0;
    // WebP is tried first because this call both recognises the type and reads the size; the other
    // two are recognised by their opening bytes before their header is parsed.
    if (WebPGetInfo(file.data(), file.size(), &width, &height)) {
        size = { width, height, 2 };
        return true;
    }
    try {
        if (IsHeifFile(file))
            size = HeifSize(file);
        else if (IsJxlFile(file))
            size = JxlSize(file);
        else
            return false;
    } catch (const Exception&) {
        // A header that cannot be read raises before the assignment, so size keeps what the caller
        // put there.
        return false;
    }
    return size.Width > 0 && size.Height > 0;
}
