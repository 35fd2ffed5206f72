/*
 * Carries one picture from its input bytes to its output. OpenSource gathers bytes, metadata and
 * orientation in a TSourceFile, DecodeUpright turns the pixels and marks that record as upright,
 * and WritePicture encodes them with the metadata the record still calls for. WithMetadata does
 * the last part for a file that is already encoded. Output goes through a buffering sink that puts
 * a file in place only when it is finished.
 */
#include "platform/imageformats/files/PictureFile.h"

#include "platform/core/Exception.h"
#include "platform/core/FileIo.h"
#include "platform/core/MappedFile.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/common/JpegSession.h"
#include "platform/imageformats/common/Upright.h"
#include "platform/imageformats/files/FileTypes.h"
#include "platform/imageformats/files/JpegBlocks.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <unistd.h>

bool TSourceFile::IsJpeg() const
{
    // The comparison is exact, so Reader has to be in lower case and without a dot.
    return Reader == "jpg" || Reader == "jpeg" || Reader == "jpe" || Reader == "jfif";
}

bool TSourceFile::CarriesItsMetadata() const
{
    return IsJpeg() || Reader == "png" || Reader == "tif" || Reader == "tiff" || Reader == "webp"
        || TurnedByItsFormat();
}

bool TSourceFile::TurnedByItsFormat() const
{
    return Reader == "heic" || Reader == "heif" || Reader == "hif" || Reader == "avif" || Reader == "jxl";
}

void AcceptDamagedPictures(bool on)
{
    AcceptDamagedJpegs(on);
}

std::string TakePictureDamage()
{
    return TakeJpegDamage();
}

// For standard input, Bytes only points into the caller's buffer, which must outlive the returned
// source. For a file, the shared mapping keeps the bytes alive.
TSourceFile OpenSource(const TInput& input, std::span<const uint8_t> standardInput, bool keepMetadata)
{
    CheckReadable(input);
    TSourceFile source;
    source.Reader = input.Reader;
    if (input.Path == kStandardStream) {
        if (input.Reader.empty())
            throw EInvalidGraphic("Standard input holds no picture of a type known by its first bytes");
        source.Bytes = standardInput;
        source.Name = "standard input";
    } else {
        source.Mapping = std::make_shared<TMappedFile>(input.Path, kMaxImageFileBytes);
        source.Bytes = source.Mapping->Bytes();
        source.Name = input.Path;
    }
    source.KeepMetadata = keepMetadata;
    // A damaged picture is reported by its reader; metadata that cannot be
    // read fails the file only when it is written, so nothing is lost unasked.
    // Other types' metadata only annotates their picture (a preview's EPS
    // header, a 14-byte Dr. Halo file the library takes for something else):
    // it is left out with a warning.
    try {
        source.Metadata = TPictureMetadata::Read(source.Bytes);
    } catch (const Exception& e) {
        // For a type that carries its own metadata the reason is stored, and OutputMetadata raises
        // it if the metadata is to be kept. For other types it becomes a note and the work goes
        // on.
        if (source.CarriesItsMetadata())
            source.MetadataError = e.Message;
        else
            source.Metadata = TPictureMetadata::LeftOut(e.Message + " (left out)");
    }
    // A TIFF's orientation is kept here although its reader turns the picture, because a stripped
    // copy still in its stored frame needs the tag. DecodeUpright makes the exception for the
    // pixels.
    source.Orientation = OrientationToApply(source.Metadata.Orientation(), source.TurnedByItsFormat());
    return source;
}

void CheckSourceWhole(const TSourceFile& source)
{
    // Standard input has no mapping and passes.
    if (source.Mapping && source.Mapping->Shrunk())
        throw EReadError(Format("File changed while it was read: \"%s\"", source.Name.c_str()));
}

// Changes the source as well as reading it: afterwards its orientation is 1, so WritePicture adds
// no orientation tag to a stripped picture. Call it once per source, since a second call would no
// longer know how to turn the pixels.
TBitmap DecodeUpright(TSourceFile& source, bool keepAlpha)
{
    TPicture picture;
    picture.LoadFromBytes(source.Bytes, source.Reader, source.Name);
    CheckSourceWhole(source);
    if (picture.Graphic() == nullptr || picture.Graphic()->Empty())
        throw EInvalidGraphic("The picture is empty");
    // The TIFF reader turns its picture upright itself, from the same tag.
    const bool readerTurns = source.Reader == "tif" || source.Reader == "tiff" || source.TurnedByItsFormat();
    // With keepAlpha, an icon is first replaced by its bitmap, so that the alpha test below can
    // see its transparency.
    if (const auto* icon = dynamic_cast<const TIcon*>(picture.Graphic());
        keepAlpha && icon != nullptr && !icon->image.isNull()) {
        const TBitmap bitmap = IconBitmap(*icon);
        picture.SetGraphic(&bitmap);
    }
    const bool alpha = keepAlpha && IsBitmap(picture.Graphic()) && HasAlpha(picture.Bitmap());
    TBitmap bitmap = Upright(alpha ? TBitmap(std::move(picture.Bitmap())) : TakeBitmap24(picture),
        OrientationToApply(source.Orientation, readerTurns));
    source.Orientation = 1;
    source.Metadata.SetUpright();
    return bitmap;
}

namespace
{

// The metadata the output gets: the source's when it is kept, the
// orientation alone for a stripped picture still in its stored frame, or
// none (null). A kept block that could not be read fails the file.
const TPictureMetadata* OutputMetadata(const TSourceFile& source, TPictureMetadata& orientationOnly)
{
    // Stripped and already upright means nothing to write. Otherwise the result points into the
    // caller's orientationOnly, which must live as long as the pointer is used.
    if (!source.KeepMetadata) {
        if (source.Orientation == 1)
            return nullptr;
        orientationOnly = TPictureMetadata::OrientationOnly(source.Orientation);
        return &orientationOnly;
    }
    if (!source.MetadataError.empty())
        throw EUnreadableMetadata(source.MetadataError);
    return &source.Metadata;
}

void WriteStandardOutput(std::span<const uint8_t> bytes)
{
    if (const TIoResult r = WriteFully(STDOUT_FILENO, bytes.data(), bytes.size()); !r.Complete(bytes.size()))
        throw EWriteError(std::string("Cannot write to standard output. ") + std::strerror(r.error));
}

// The output file, or standard output, taking the bytes as they come in
// pieces large enough for the disk.
class TOutput : public TByteSink
{
public:
    TOutput(const std::string& output, TReplace replace)
    {
        if (output != kStandardStream)
            file_.emplace(output, replace);
    }

    void Put(std::span<const uint8_t> bytes) override
    {
        // Flushing what is buffered first keeps the bytes in order. With 600 KiB waiting, a piece
        // of 500 KiB would pass the 1 MiB limit, so the 600 go out and the 500 are buffered; a
        // piece of 1 MiB or more is sent directly.
        if (buffer_.size() + bytes.size() > kPiece)
            Flush();
        if (bytes.size() >= kPiece)
            Send(bytes);
        else
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }

    // Gives the descriptor only while nothing has been put in, since direct writing would
    // otherwise mix with bytes already buffered or sent. Standard output gives -1.
    int File() const override { return file_ && buffer_.empty() && !sent_ ? file_->Descriptor() : -1; }

    // Must be called to complete the output: it sends the last buffered bytes, then commits the
    // file. Standard output has nothing to commit.
    TReplaced Finish()
    {
        Flush();
        return file_ ? file_->Commit() : TReplaced {};
    }

private:
    static constexpr size_t kPiece = size_t { 1 } << 20;

    void Flush()
    {
        Send(buffer_);
        buffer_.clear();
    }
    void Send(std::span<const uint8_t> bytes)
    {
        if (bytes.empty())
            return;
        sent_ = true;
        if (file_)
            file_->Write(bytes);
        else
            WriteStandardOutput(bytes);
    }

    std::optional<TAtomicFile> file_;
    std::vector<uint8_t> buffer_;
    bool sent_ = false;
};

} // namespace

std::vector<uint8_t> WithMetadata(
    std::vector<uint8_t> encoded, TOutputFormat format, const TSourceFile& source)
{
    TPictureMetadata orientationOnly;
    const TPictureMetadata* metadata = OutputMetadata(source, orientationOnly);
    return metadata != nullptr ? metadata->WriteInto(std::move(encoded), format) : encoded;
}

TReplaced WritePicture(const std::string& output, const TBitmap& bitmap, TOutputFormat format, int quality,
    const TSourceFile& source, TReplace replace, bool lossless)
{
    TEncodeSettings settings;
    settings.Lossless = lossless;
    // If the sampling cannot be found in the source, the default in settings stays.
    if (format == TOutputFormat::Jpeg && source.IsJpeg())
        settings.Chroma = JpegSampling(source.Bytes).value_or(settings.Chroma);
    if (source.KeepMetadata)
        settings.Resolution = source.Metadata.Resolution();
    TPictureMetadata orientationOnly;
    // Comes before the output is opened, so metadata that cannot be read fails the call without
    // touching the target.
    const TPictureMetadata* metadata = OutputMetadata(source, orientationOnly);
    const bool withMetadata = metadata != nullptr && !metadata->Empty();

    TOutput out(output, replace);
    std::vector<uint8_t> head;
    TEmbeddedMetadata embedded;
    // These encoders place the metadata themselves. embedded and head are declared outside the
    // branches so that they last through the EncodeImage call below.
    if ((format == TOutputFormat::Webp || format == TOutputFormat::Avif || format == TOutputFormat::Jxl)
        && withMetadata) {
        embedded = metadata->Embedded();
        settings.Exif = embedded.Exif;
        settings.Xmp = embedded.Xmp;
        settings.Icc = embedded.Icc;
    } else if (format == TOutputFormat::Png && withMetadata) {
        head = metadata->PngChunks();
        settings.PngChunks = head;
    } else if (format == TOutputFormat::Tiff && withMetadata && out.File() >= 0) {
        // A one-pixel TIFF of the same pixel format is encoded and given the metadata, and the
        // result serves as the head for the real picture, which can then be written out as it is
        // encoded.
        head = metadata->WriteInto(
            EncodeImage(OnePixel(bitmap.PixelFormat()), format, quality, settings), format);
        settings.TiffHead = head;
    } else if (format != TOutputFormat::Bmp && withMetadata) {
        // JPEG is small beside the picture, and TIFF on standard output
        // cannot be sought back in: both are written whole.
        out.Put(metadata->WriteInto(EncodeImage(bitmap, format, quality, settings), format));
        CheckSourceWhole(source);
        return out.Finish();
    }
    EncodeImage(bitmap, format, quality, settings, out);
    // Comes after the last use of the source's bytes and before Finish, so a source that shrank
    // raises before the new file is committed.
    CheckSourceWhole(source);
    return out.Finish();
}

// Empty bytes still commit a file, an empty one.
TReplaced PutFile(const std::string& output, std::span<const uint8_t> bytes, TReplace replace)
{
    TOutput out(output, replace);
    out.Put(bytes);
    return out.Finish();
}
