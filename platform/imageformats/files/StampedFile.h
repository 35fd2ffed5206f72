// A picture file stamped the cheapest way its type and the output allow:
// a 16-bit PNG or TIFF on its 16-bit samples, a JPEG going out as JPEG block
// by block, any other on its upright bitmap. The front ends say only where
// the mark goes and draw it; the choice of way is the codec layer's.
#pragma once

#include "platform/core/AtomicFile.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/JpegBlocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TSourceFile;

// How the stamped picture is written.
struct TWriteSettings {
    TOutputFormat Format = TOutputFormat::Png;
    int Quality = kDefaultJpegQuality;
    bool Lossless = false;
    // A JPEG going out as JPEG is coded anew at Quality, not block by block.
    bool Recompress = false;
    TReplace Replace = TReplace::Never;
};

// The stamped picture, before it is written: the whole new file, for the
// ways that make it at once, or the bitmap, which is encoded as it is written.
struct TStampedFile {
    std::optional<std::vector<uint8_t>> Bytes;
    std::optional<TBitmap> Bitmap;
};

// Stamps the source's picture, as a viewer shows it. The metadata goes
// along when the source keeps it. Raises for a damaged file.
TStampedFile StampFile(TSourceFile& source, const TWriteSettings& settings, const TPartStamp& stamp);

// Writes it, atomically or to standard output for "-".
TReplaced WriteStampedFile(const std::string& output, const TStampedFile& stamped, const TSourceFile& source,
    const TWriteSettings& settings);
