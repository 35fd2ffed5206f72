/*
 * Stamps a picture by the first of three ways that applies: on its 16-bit samples, on its JPEG
 * blocks, or on a decoded bitmap. The first two return nothing when they do not apply, which sends
 * StampFile on to the next. So the result holds either Bytes or Bitmap, and WriteStampedFile
 * chooses by that: finished bytes are put as they are, a bitmap is encoded while it is written.
 */
#include "platform/imageformats/files/StampedFile.h"

#include "platform/imageformats/files/DeepPicture.h"
#include "platform/imageformats/files/PictureFile.h"

namespace
{

// A 16-bit PNG or TIFF going out as PNG or TIFF stays 16-bit.
std::optional<std::vector<uint8_t>> StampDeep(
    TSourceFile& source, TOutputFormat format, const TPartStamp& stamp)
{
    if ((format != TOutputFormat::Png && format != TOutputFormat::Tiff) || !IsDeepPicture(source.Bytes))
        return std::nullopt;
    const auto resolution = source.KeepMetadata ? source.Metadata.Resolution() : std::nullopt;
    // Changes the caller's source, and has to come before WithMetadata, which is handed that same
    // source.
    source.Metadata.SetUpright();
    return WithMetadata(StampDeepPicture(
                            source.Bytes, format, source.Orientation, resolution,
                            [&](int width, int height) { stamp.Reach(width, height); }, stamp.DrawDeep),
        format, source);
}

// JPEG to JPEG changes only the blocks the stamp touches.
std::optional<std::vector<uint8_t>> StampBlocks(
    const TSourceFile& source, const TWriteSettings& settings, const TPartStamp& stamp)
{
    if (!source.IsJpeg() || settings.Format != TOutputFormat::Jpeg || settings.Recompress)
        return std::nullopt;
    auto blocks = StampJpegBlocks(source.Bytes, source.Orientation, source.KeepMetadata, stamp);
    // StampJpegBlocks may decline a JPEG too; the bitmap way then takes it.
    if (!blocks)
        return std::nullopt;
    return WithMetadata(std::move(*blocks), settings.Format, source);
}

} // namespace

TStampedFile StampFile(TSourceFile& source, const TWriteSettings& settings, const TPartStamp& stamp)
{
    TStampedFile stamped;
    stamped.Bytes = StampDeep(source, settings.Format, stamp);
    if (!stamped.Bytes)
        stamped.Bytes = StampBlocks(source, settings, stamp);
    if (!stamped.Bytes) {
        TBitmap& bitmap = stamped.Bitmap.emplace(DecodeUpright(source, OutputHoldsAlpha(settings.Format)));
        // The stamp learns the upright size before it draws.
        stamp.Reach(bitmap.Width(), bitmap.Height());
        stamp.Draw(bitmap, 0, 0, bitmap.Width(), bitmap.Height());
    }
    return stamped;
}

TReplaced WriteStampedFile(const std::string& output, const TStampedFile& stamped, const TSourceFile& source,
    const TWriteSettings& settings)
{
    // Without Bytes the bitmap is there, since StampFile fills it whenever both other ways return
    // nothing.
    if (!stamped.Bytes)
        return WritePicture(output, *stamped.Bitmap, settings.Format, settings.Quality, source,
            settings.Replace, settings.Lossless);
    // Other hard links keep the old picture: the name given is replaced, as
    // an editor saving a copy would.
    CheckSourceWhole(source);
    return PutFile(output, *stamped.Bytes, settings.Replace);
}
