// Registers the readers of the newer formats with the picture loader.
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

using imageformats::BitmapReader;
using imageformats::RegisterReader;

void RegisterModernFormats()
{
    RegisterReader("webp", "WebP images", BitmapReader(DecodeWebp));
    RegisterReader("heic", "HEIC images", BitmapReader(DecodeHeif));
    RegisterReader("heif", "HEIF images", BitmapReader(DecodeHeif));
    RegisterReader("hif", "HEIF images", BitmapReader(DecodeHeif));
    RegisterReader("avif", "AVIF images", BitmapReader(DecodeHeif));
    RegisterReader("jxl", "JPEG XL images", BitmapReader(DecodeJxl));
}
