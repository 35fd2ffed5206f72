// Registers the readers of the common formats with the picture loader, and
// the decoders the JPEG and icon graphics use when read from a stream.
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

using imageformats::Guarded;

namespace
{

using BitmapDecoder = TBitmap (*)(std::span<const uint8_t>);

TGraphicReader bitmapReader(BitmapDecoder decode)
{
    return [decode](std::span<const uint8_t> data, const std::string&) -> std::unique_ptr<TGraphic> {
        // Built on the heap straight from the decoder's result: a TBitmap
        // passed along by reference would be copied.
        return Guarded([&] { return std::unique_ptr<TGraphic>(new TBitmap(decode(data))); });
    };
}

std::unique_ptr<TGraphic> readJpeg(std::span<const uint8_t> data, const std::string&)
{
    return Guarded([&] {
        auto jpeg = std::make_unique<TJPEGImage>();
        DecodeJpegInto(data, jpeg->bitmap);
        jpeg->data.assign(data.begin(), data.end());
        return jpeg;
    });
}

std::unique_ptr<TGraphic> readIcon(std::span<const uint8_t> data, const std::string&)
{
    return Guarded([&] {
        auto icon = std::make_unique<TIcon>();
        icon->image = DecodeIco(data);
        icon->data.assign(data.begin(), data.end());
        return icon;
    });
}

} // namespace

void RegisterCommonFormats()
{
    // In the order of the open dialog's filter.
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", bitmapReader(DecodePng));
    TPicture::RegisterFileFormat("gif", "CompuServe images", bitmapReader(DecodeGif));
    TPicture::RegisterFileFormat("pbm", "Portable bitmap images", bitmapReader(DecodePnm));
    TPicture::RegisterFileFormat("pgm", "Portable gray map images", bitmapReader(DecodePnm));
    TPicture::RegisterFileFormat("ppm", "Portable pixel map images", bitmapReader(DecodePnm));
    TPicture::RegisterFileFormat("bw", "SGI black/white images", bitmapReader(DecodeSgi));
    TPicture::RegisterFileFormat("rgb", "SGI true color images", bitmapReader(DecodeSgi));
    TPicture::RegisterFileFormat("rgba", "SGI true color images with alpha", bitmapReader(DecodeSgi));
    TPicture::RegisterFileFormat("sgi", "SGI true color images", bitmapReader(DecodeSgi));
    TPicture::RegisterFileFormat("scr", "Word 5.x screen capture images", bitmapReader(DecodePcx));
    TPicture::RegisterFileFormat("pcc", "ZSoft Paintbrush images", bitmapReader(DecodePcx));
    TPicture::RegisterFileFormat("pcx", "ZSoft Paintbrush images", bitmapReader(DecodePcx));
    TPicture::RegisterFileFormat("tif", "PC TIF images", bitmapReader(DecodeTiff));
    TPicture::RegisterFileFormat("tiff", "Macintosh TIFF images", bitmapReader(DecodeTiff));
    for (const char* ext : { "icb", "tga", "vda", "vst", "win" })
        TPicture::RegisterFileFormat(ext, "Truevision images", bitmapReader(DecodeTga));
    TPicture::RegisterFileFormat("dib", "Device independant Windows bitmaps", bitmapReader(DecodeBmpOrDib));
    TPicture::RegisterFileFormat("rle", "Run length encoded Windows bitmaps", bitmapReader(DecodeBmpOrDib));
    TPicture::RegisterFileFormat("jpeg", "JPEG images", readJpeg);
    TPicture::RegisterFileFormat("jpe", "JPE images", readJpeg);
    TPicture::RegisterFileFormat("jpg", "JPG images", readJpeg);
    TPicture::RegisterFileFormat("jfif", "JFIF images", readJpeg);
    TPicture::RegisterFileFormat("ico", "Windows icons", readIcon);
    TPicture::RegisterFileFormat("bmp", "Windows bitmaps", bitmapReader(DecodeBmp));

    TJPEGImage::Decoder
        = [](std::span<const uint8_t> data) { return Guarded([&] { return DecodeJpeg(data); }); };
    TIcon::Decoder = [](std::span<const uint8_t> data) { return Guarded([&] { return DecodeIco(data); }); };
}
