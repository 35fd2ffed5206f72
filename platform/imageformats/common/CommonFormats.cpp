// Registers the readers of the common formats with the picture loader, and
// the decoders the JPEG and icon graphics use when read from a stream.
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

using imageformats::BitmapReader;
using imageformats::Guarded;
using imageformats::RegisterReader;

namespace
{

// Fills the graphic's own bitmap and also keeps a copy of the encoded bytes, since the span only
// borrows them. If decoding throws, the unique_ptr frees the unfinished graphic.
std::unique_ptr<TGraphic> readJpeg(std::span<const uint8_t> data, const std::string&)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    DecodeJpegInto(data, jpeg->bitmap);
    jpeg->data.assign(data.begin(), data.end());
    return jpeg;
}

// Works as readJpeg does, but the picture is stored as the image DecodeIco returns.
std::unique_ptr<TGraphic> readIcon(std::span<const uint8_t> data, const std::string&)
{
    auto icon = std::make_unique<TIcon>();
    icon->image = DecodeIco(data);
    icon->data.assign(data.begin(), data.end());
    return icon;
}

} // namespace

// Most decoders return a plain bitmap and are adapted by BitmapReader; JPEG and icon files have
// readers of their own because they produce their own graphic classes.
void RegisterCommonFormats()
{
    // In the order of the open dialog's filter.
    RegisterReader("png", "Portable Network Graphics", BitmapReader(DecodePng));
    RegisterReader("gif", "CompuServe images", BitmapReader(DecodeGif));
    // The decoder receives only the bytes, not the extension, so families sharing one must tell
    // their variants apart from the file's content.
    RegisterReader("pbm", "Portable bitmap images", BitmapReader(DecodePnm));
    RegisterReader("pgm", "Portable gray map images", BitmapReader(DecodePnm));
    RegisterReader("ppm", "Portable pixel map images", BitmapReader(DecodePnm));
    RegisterReader("bw", "SGI black/white images", BitmapReader(DecodeSgi));
    RegisterReader("rgb", "SGI true color images", BitmapReader(DecodeSgi));
    RegisterReader("rgba", "SGI true color images with alpha", BitmapReader(DecodeSgi));
    RegisterReader("sgi", "SGI true color images", BitmapReader(DecodeSgi));
    RegisterReader("scr", "Word 5.x screen capture images", BitmapReader(DecodePcx));
    RegisterReader("pcc", "ZSoft Paintbrush images", BitmapReader(DecodePcx));
    RegisterReader("pcx", "ZSoft Paintbrush images", BitmapReader(DecodePcx));
    RegisterReader("tif", "PC TIF images", BitmapReader(DecodeTiff));
    RegisterReader("tiff", "Macintosh TIFF images", BitmapReader(DecodeTiff));
    for (const char* ext : { "icb", "tga", "vda", "vst", "win" })
        RegisterReader(ext, "Truevision images", BitmapReader(DecodeTga));
    // These two may lack the "BM" header, so they go through the function that checks for it;
    // "bmp" below goes straight to DecodeBmp.
    RegisterReader("dib", "Device independant Windows bitmaps", BitmapReader(DecodeBmpOrDib));
    RegisterReader("rle", "Run length encoded Windows bitmaps", BitmapReader(DecodeBmpOrDib));
    RegisterReader("jpeg", "JPEG images", readJpeg);
    RegisterReader("jpe", "JPE images", readJpeg);
    RegisterReader("jpg", "JPG images", readJpeg);
    RegisterReader("jfif", "JFIF images", readJpeg);
    RegisterReader("ico", "Windows icons", readIcon);
    RegisterReader("bmp", "Windows bitmaps", BitmapReader(DecodeBmp));

    // These static hooks return just the decoded picture, unlike the readers above, which build a
    // whole graphic. They are set here, so registration must come before any use of them.
    TJPEGImage::Decoder
        = [](std::span<const uint8_t> data) { return Guarded([&] { return DecodeJpeg(data); }); };
    TIcon::Decoder = [](std::span<const uint8_t> data) { return Guarded([&] { return DecodeIco(data); }); };
}
