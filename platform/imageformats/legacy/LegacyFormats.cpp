/*
 * Connects the legacy image decoders to the reader registry, so that a file extension leads to a
 * function that turns the bytes into a graphic. Decoders that need only the bytes go through
 * BitmapReader, while Dr. Halo pictures and metafiles have their own adapters.
 * RegisterLegacyFormats also installs the two TMetafile hooks, which parse and play metafiles.
 */
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

using imageformats::BitmapReader;
using imageformats::RegisterReader;

namespace
{

using Data = std::span<const uint8_t>;

std::unique_ptr<TGraphic> cutReader(Data data, const std::string& fileName)
{
    // The colours come from a second file found through fileName, so the bytes alone would not be
    // enough for this format.
    const std::vector<uint8_t> palette = FindHaloPalette(fileName);
    return std::make_unique<TBitmap>(DecodeCut(data, palette));
}

std::unique_ptr<TGraphic> metafileReader(Data data, const std::string&)
{
    auto metafile = std::make_unique<TMetafile>();
    // ParseMetafile reads the graphic's own data member, so the bytes have to be stored before it
    // runs.
    metafile->data.assign(data.begin(), data.end());
    ParseMetafile(*metafile);
    return metafile;
}

} // namespace

void RegisterLegacyFormats()
{
    RegisterReader("psp", "Paintshop Pro images", BitmapReader(DecodePsp));
    RegisterReader("cut", "Dr. Halo images", cutReader);
    RegisterReader("pcd", "Kodak Photo-CD images", BitmapReader(DecodePcd));
    RegisterReader("pic", "Autodesk images", BitmapReader(DecodeAutodesk));
    RegisterReader("cel", "Autodesk images", BitmapReader(DecodeAutodesk));
    RegisterReader("pdd", "Photoshop images", BitmapReader(DecodePsd));
    RegisterReader("psd", "Photoshop images", BitmapReader(DecodePsd));
    RegisterReader("rla", "Alias/Wavefront images", BitmapReader(DecodeRla));
    RegisterReader("rpf", "Alias/Wavefront images", BitmapReader(DecodeRla));
    RegisterReader("eps", "Encapsulated Postscript images", BitmapReader(DecodeEps));
    RegisterReader("fax", "GFI fax images", BitmapReader(DecodeFax));
    RegisterReader("emf", "Windows enhanced meta files", metafileReader);
    RegisterReader("wmf", "Windows metafiles", metafileReader);

    TMetafile::Parser = [](TMetafile& metafile) { imageformats::Guarded([&] { ParseMetafile(metafile); }); };
    TMetafile::Player = PlayMetafile;
}
