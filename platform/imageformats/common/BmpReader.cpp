// The BMP family (.bmp, .dib, .rle): a file with the "BM" header, or for
// .dib and .rle also a packed DIB that starts with its info header, as
// clipboard dumps are. The decoding itself is BmpCodec's.
#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/common/CommonReaders.h"

TBitmap DecodeBmpOrDib(std::span<const uint8_t> file)
{
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M')
        return DecodeBmp(file);
    return DecodeDib(file);
}
