// What a picture file carries besides its pixels (EXIF, IPTC, XMP, the
// colour profile, the resolution, PNG text chunks), read from the input's
// bytes and written into the output's, through libexiv2. The pixels are
// ours to change; everything else is the owner's and goes along.
#pragma once

#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TMetadataStore;

class TPictureMetadata
{
public:
    TPictureMetadata();
    ~TPictureMetadata();
    TPictureMetadata(TPictureMetadata&&) noexcept;
    TPictureMetadata& operator=(TPictureMetadata&&) noexcept;

    // Reads what `file` carries; raises with libexiv2's reason when it
    // cannot be read (a file of a type exiv2 does not know carries nothing).
    // HEIF, AVIF and JPEG XL files are read through their own libraries.
    static TPictureMetadata Read(std::span<const uint8_t> file);

    // The EXIF orientation (1 to 8), 1 when there is none or it is not valid.
    int Orientation() const;
    // The picture is now stored upright: the orientation becomes 1.
    void SetUpright();
    // Nothing but this orientation: what a stripped picture kept in its
    // stored frame needs to be seen upright.
    static TPictureMetadata OrientationOnly(int orientation);
    // Nothing, and a note saying why the file's metadata is left out.
    static TPictureMetadata LeftOut(std::string note);
    // What the file says of its pixels' size, for the encoder.
    std::optional<TResolution> Resolution() const;
    // What was read but could not be kept (text the metadata library
    // cannot take, an XMP packet too large to parse), one line each.
    const std::vector<std::string>& Notes() const;
    bool Empty() const;

    // Puts everything into an encoded file of the given type and gives the
    // new file. The EXIF thumbnail is left out (it would show the picture
    // unstamped), and the pixel size and structure tags are the new file's
    // own. BMP holds no metadata: its bytes come back unchanged.
    std::vector<uint8_t> WriteInto(std::vector<uint8_t> encoded, TOutputFormat format) const;
    // The same for a PNG written as it is encoded: the whole chunks that go
    // before its image data.
    std::vector<uint8_t> PngChunks() const;
    // What the WebP, AVIF and JPEG XL encoders put in, prepared as WriteInto
    // prepares it: EXIF without thumbnail or structure tags, XMP, profile.
    TEmbeddedMetadata Embedded() const;
    // What the output type cannot hold and is left out, one line each.
    std::vector<std::string> LeftOutOf(TOutputFormat format) const;

private:
    std::unique_ptr<TMetadataStore> Store;
};
