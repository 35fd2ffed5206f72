#include "platform/imageformats/common/TiffData.h"

#include "platform/imageformats/common/ReaderSupport.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kKind = "TIFF image";
// Decoded bytes that a few compressed bytes may give. Deflate gives at
// most about 1000 for 1, LZW a few thousand; a blank page in CCITT fax or
// JBIG codes even less, but such a page is small: any image up to a fixed
// size passes whatever its data.
constexpr uint64_t kMaxRatio = 4096;
constexpr uint64_t kFreeBytes = uint64_t { 64 } << 20;

// Bytes of the file that the ranges cover, each counted once.
uint64_t DistinctBytes(std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    std::sort(ranges.begin(), ranges.end());
    uint64_t total = 0, coveredTo = 0;
    for (const auto& [begin, end] : ranges) {
        const uint64_t from = std::max(begin, coveredTo);
        if (end > from)
            total += end - from;
        coveredTo = std::max(coveredTo, end);
    }
    return total;
}

} // namespace

void CheckTiffData(TIFF* tif, uint64_t fileSize)
{
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t decodedEach = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &error);
        if (error != 0 || offset > fileSize || bytes > fileSize - offset)
            imageformats::Fail(kKind, "the image data lies past the end of the file");
        ranges.emplace_back(offset, offset + bytes);
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t ratio = compression == COMPRESSION_NONE ? 1 : kMaxRatio;
    // At most what every strip or tile decodes to; the last strip may be shorter.
    const uint64_t decoded = decodedEach * count;
    if (decoded > kFreeBytes && decoded / ratio > DistinctBytes(ranges))
        imageformats::Fail(kKind, "the file holds too little data for the size it declares");
}
