#include "app/MainPictureFile.h"

#include "app/PictureFiles.h"
#include "cli/Encoders.h"
#include "cli/Inputs.h"
#include "cli/PictureFile.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Picture.h"

namespace
{

// The file's name in front of the reason, as every message about a file has it.
[[noreturn]] void FailWithName(
    const std::string& fileName, const std::string& what, const std::string& reason)
{
    throw Exception(Format("\"%s\" %s: %s", fileName.c_str(), what.c_str(), reason.c_str()));
}

} // namespace

TMainPictureFile::TMainPictureFile() = default;
TMainPictureFile::~TMainPictureFile() = default;

void TMainPictureFile::Open(TPicture& picture, const std::string& fileName)
{
    auto source = std::make_unique<TSourceFile>();
    TPicture read;
    try {
        *source = OpenSource(NamedInput(fileName), {}, true);
        read.TakeGraphic(std::make_unique<TBitmap>(DecodeUpright(*source, true)));
        DrawAlphaOverWhite(read);
    } catch (const Exception& e) {
        FailWithName(fileName, "cannot be opened", e.Message);
    }
    picture.Assign(&read);
    // Set after the picture changed: the change itself forgets the former file.
    source_ = std::move(source);
}

std::string TMainPictureFile::Save(const TPicture& picture, const std::string& fileName)
{
    const std::optional<TOutputFormat> format = OutputFormatForFile(fileName);
    if (!format)
        FailWithName(fileName, "cannot be saved", "give it the extension .png, .jpg, .bmp or .tif");
    if (!picture.HasGraphic())
        FailWithName(fileName, "cannot be saved", "there is no main picture");
    TSourceFile none;
    none.KeepMetadata = false;
    TSourceFile& source = source_ ? *source_ : none;
    std::string lost;
    if (source.KeepMetadata && !source.MetadataError.empty()) {
        // Metadata that cannot be read never costs the picture itself.
        lost = "the metadata of the opened file could not be read";
        source.KeepMetadata = false;
    }
    try {
        TPicture copy;
        copy.Assign(&picture);
        WritePicture(
            fileName, PictureToBitmap24(copy), *format, kDefaultJpegQuality, source, TReplace::IfWritable);
    } catch (const Exception& e) {
        FailWithName(fileName, "cannot be saved", e.Message);
    }
    return lost;
}

void TMainPictureFile::Forget()
{
    source_.reset();
}

std::string TMainPictureFile::SaveFilter()
{
    return "PNG picture (*.png)|*.png|JPEG picture (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
           "Windows bitmap (*.bmp)|*.bmp|TIFF picture (*.tif;*.tiff)|*.tif;*.tiff";
}
