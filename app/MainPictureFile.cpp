/*
 * Keeps what the opened picture file carried besides its pixels and hands it to the writer when
 * the picture is saved. Open decodes into a local picture, assigns it to the caller's and then
 * stores the source; Save passes that source on, or an empty one when there is none. The main
 * window calls Forget whenever its picture changes, so the order inside Open matters.
 */
#include "app/MainPictureFile.h"

#include "app/PictureFiles.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/FileTypes.h"
#include "platform/imageformats/files/PictureFile.h"

// Defined here and not in the header, because destroying the unique_ptr needs the complete
// TSourceFile.
TMainPictureFile::TMainPictureFile() = default;
TMainPictureFile::~TMainPictureFile() = default;

void TMainPictureFile::Open(TPicture& picture, const std::string& fileName)
{
    // Source and pixels are gathered in locals, so a failure on the way leaves both the caller's
    // picture and source_ untouched.
    auto source = std::make_unique<TSourceFile>();
    TPicture read;
    try {
        *source = OpenSource(NamedInput(fileName), {}, true);
        // Metadata that cannot be read never costs the picture itself.
        source->KeepMetadata = source->MetadataError.empty();
        read.TakeGraphic(std::make_unique<TBitmap>(DecodeUpright(*source, true)));
        DrawAlphaOverWhite(read);
    } catch (const Exception& e) {
        FailNamingFile(fileName, "cannot be opened", e.Message);
    }
    picture.Assign(&read);
    // Set after the picture changed: the change itself forgets the former file.
    source_ = std::move(source);
}

std::string TMainPictureFile::Save(const TPicture& picture, const std::string& fileName)
{
    // The type is settled from the name before anything is written; FailNamingFile does not
    // return, so the format can be dereferenced below.
    const std::optional<TOutputFormat> format = OutputFormatForFile(fileName);
    if (!format)
        FailNamingFile(fileName, "cannot be saved", "give it the extension .png, .jpg, .bmp or .tif");
    if (!picture.HasGraphic())
        FailNamingFile(fileName, "cannot be saved", "there is no main picture");
    // Stands in when no file was opened, with metadata switched off.
    TSourceFile none;
    none.KeepMetadata = false;
    const TSourceFile& source = source_ ? *source_ : none;
    try {
        // The main picture is a 24-bit bitmap once opened or stamped: written
        // as it is, not copied; any other graphic through a 24-bit copy.
        auto write = [&](const TBitmap& bitmap) {
            WritePicture(fileName, bitmap, *format, kDefaultJpegQuality, source, TReplace::IfWritable);
        };
        const auto* bitmap = dynamic_cast<const TBitmap*>(picture.Graphic());
        if (bitmap != nullptr && bitmap->PixelFormat() == pf24bit) {
            write(*bitmap);
        } else {
            TPicture copy;
            copy.Assign(&picture);
            write(TakeBitmap24(copy));
        }
    } catch (const Exception& e) {
        FailNamingFile(fileName, "cannot be saved", e.Message);
    }
    // A picture without a source returns empty too: it had no metadata to lose.
    return source_ && !source_->KeepMetadata ? "the metadata of the opened file could not be read" : "";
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
