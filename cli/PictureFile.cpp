/*
 * Carries one picture from input bytes to written output. A source is opened with its bytes and
 * metadata, decoded upright, encoded with settings taken from the source, given its metadata and
 * put in a file or on standard output. The source object links the steps: decoding changes its
 * orientation, and the metadata step later reads it, so decoding has to come before encoding.
 */
#include "cli/PictureFile.h"

#include "cli/Inputs.h"
#include "cli/JpegBlocks.h"
#include "cli/Orientation.h"
#include "cli/Watermark.h"
#include "platform/core/Exception.h"
#include "platform/core/MappedFile.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Picture.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

bool TSourceFile::IsJpeg() const
{
    return Reader == "jpg" || Reader == "jpeg" || Reader == "jpe" || Reader == "jfif";
}

TSourceFile OpenSource(const TInput& input, std::span<const uint8_t> standardInput, bool keepMetadata)
{
    TSourceFile source;
    source.Reader = input.Reader;
    if (input.Path == kStandardStream) {
        if (input.Reader.empty())
            throw EInvalidGraphic("Standard input holds no picture of a type known by its first bytes");
        // Only a view: the caller's buffer must outlive the source.
        source.Bytes = standardInput;
        source.Name = "standard input";
    } else {
        // The mapping is kept in the source because Bytes points into it.
        source.Mapping = std::make_shared<TMappedFile>(input.Path, kMaxImageFileBytes);
        source.Bytes = source.Mapping->Bytes();
        source.Name = input.Path;
    }
    source.KeepMetadata = keepMetadata;
    // A damaged picture is reported by its reader; metadata that cannot be
    // read fails the file only when it is written, so nothing is lost unasked.
    try {
        source.Metadata = TPictureMetadata::Read(source.Bytes);
    } catch (const Exception& e) {
        // Kept rather than raised, so a run that drops metadata can still go on; WithMetadata
        // raises it when metadata is to be kept.
        source.MetadataError = e.Message + " (--strip writes the picture without its metadata)";
    }
    source.Orientation = source.Metadata.Orientation();
    return source;
}

TBitmap DecodeUpright(TSourceFile& source, bool keepAlpha)
{
    TPicture picture;
    picture.LoadFromBytes(source.Bytes, source.Reader, source.Name);
    // Checked after decoding, since the file can be cut short while the reader is still going
    // through the mapping. Standard input has no mapping to check.
    if (source.Mapping && source.Mapping->Shrunk())
        throw EReadError(Format("File changed while it was read: \"%s\"", source.Name.c_str()));
    if (picture.Graphic() == nullptr || picture.Graphic()->Empty())
        throw EInvalidGraphic("The picture is empty");
    // The TIFF reader turns its picture upright itself, from the same tag.
    const bool readerTurns = source.Reader == "tif" || source.Reader == "tiff";
    // The alpha channel is kept only when asked for and when the bitmap has one; otherwise the
    // picture is reduced to 24 bits.
    const bool alpha = keepAlpha && IsBitmap(picture.Graphic()) && !AlphaPlane(picture.Bitmap()).empty();
    TBitmap bitmap = Upright(alpha ? TBitmap(std::move(picture.Bitmap())) : PictureToBitmap24(picture),
        readerTurns ? 1 : source.Orientation);
    // The pixels are upright from here on, so both records of the orientation are reset; a stale
    // value would make viewers turn the output a second time.
    source.Orientation = 1;
    source.Metadata.SetUpright();
    return bitmap;
}

std::vector<uint8_t> WithMetadata(
    std::vector<uint8_t> encoded, TOutputFormat format, const TSourceFile& source)
{
    // A stripped picture still in its stored frame keeps its orientation alone.
    if (!source.KeepMetadata)
        return source.Orientation == 1
            ? encoded
            : TPictureMetadata::OrientationOnly(source.Orientation).WriteInto(std::move(encoded), format);
    if (!source.MetadataError.empty())
        throw Exception(source.MetadataError);
    return source.Metadata.WriteInto(std::move(encoded), format);
}

std::vector<uint8_t> EncodeForOutput(
    const TBitmap& bitmap, TOutputFormat format, int quality, const TSourceFile& source)
{
    TEncodeSettings settings;
    // A JPEG written from a JPEG keeps the source's chroma sampling; if its header cannot be read,
    // the default setting stays.
    if (format == TOutputFormat::Jpeg && source.IsJpeg())
        settings.Chroma = JpegSampling(source.Bytes).value_or(settings.Chroma);
    if (source.KeepMetadata)
        settings.Resolution = source.Metadata.Resolution();
    return WithMetadata(EncodeImage(bitmap, format, quality, settings), format, source);
}

namespace
{

void WriteStandardOutput(std::span<const uint8_t> bytes)
{
    // write may take only part of the bytes, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw EWriteError(std::string("Cannot write to standard output. ") + std::strerror(errno));
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

} // namespace

TReplaced PutFile(const std::string& output, std::span<const uint8_t> bytes, TReplace replace)
{
    if (output == kStandardStream) {
        WriteStandardOutput(bytes);
        return {};
    }
    // Only the read-only error gains the hint about --force; other exceptions pass through
    // unchanged.
    try {
        return WriteFileAtomically(output, bytes, replace);
    } catch (const EFileReadOnly& e) {
        throw Exception(e.Message + " (use --force to replace it anyway)");
    }
}
