#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

namespace
{

using Data = std::span<const uint8_t>;

template <TBitmap (*Decode)(Data)> std::unique_ptr<TGraphic> bitmapReader(Data data, const std::string&)
{
    return std::make_unique<TBitmap>(Decode(data));
}

std::unique_ptr<TGraphic> cutReader(Data data, const std::string& fileName)
{
    const std::vector<uint8_t> palette = FindHaloPalette(fileName);
    return std::make_unique<TBitmap>(DecodeCut(data, palette));
}

std::unique_ptr<TGraphic> metafileReader(Data data, const std::string&)
{
    auto metafile = std::make_unique<TMetafile>();
    metafile->data.assign(data.begin(), data.end());
    ParseMetafile(*metafile);
    return metafile;
}

} // namespace

void RegisterLegacyFormats()
{
    TPicture::RegisterFileFormat("psp", "Paintshop Pro images", bitmapReader<DecodePsp>);
    TPicture::RegisterFileFormat("cut", "Dr. Halo images", cutReader);
    TPicture::RegisterFileFormat("pcd", "Kodak Photo-CD images", bitmapReader<DecodePcd>);
    TPicture::RegisterFileFormat("pic", "Autodesk images", bitmapReader<DecodeAutodesk>);
    TPicture::RegisterFileFormat("cel", "Autodesk images", bitmapReader<DecodeAutodesk>);
    TPicture::RegisterFileFormat("pdd", "Photoshop images", bitmapReader<DecodePsd>);
    TPicture::RegisterFileFormat("psd", "Photoshop images", bitmapReader<DecodePsd>);
    TPicture::RegisterFileFormat("rla", "Alias/Wavefront images", bitmapReader<DecodeRla>);
    TPicture::RegisterFileFormat("rpf", "Alias/Wavefront images", bitmapReader<DecodeRla>);
    TPicture::RegisterFileFormat("eps", "Encapsulated Postscript images", bitmapReader<DecodeEps>);
    TPicture::RegisterFileFormat("fax", "GFI fax images", bitmapReader<DecodeFax>);
    TPicture::RegisterFileFormat("emf", "Windows enhanced meta files", metafileReader);
    TPicture::RegisterFileFormat("wmf", "Windows metafiles", metafileReader);

    TMetafile::Parser = ParseMetafile;
    TMetafile::Player = PlayMetafile;
}
