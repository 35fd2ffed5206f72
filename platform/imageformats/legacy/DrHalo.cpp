// Dr. Halo pictures (.cut) and their palettes (.pal).
//
// A .cut file is little-endian: width, height, a reserved word, then one
// record per row: a 16-bit byte count and the row's runs. A run byte with
// the top bit set repeats the next byte (low 7 bits) times; without it the
// low 7 bits count literal bytes; 0 ends the row. Pixels are palette indices.
//
// The palette lives in a .pal file of the same name: a 40-byte header ("AH",
// version, size, file type 10, subtype, board, graphics mode, the largest
// index, the largest red, green and blue values, a name), then red, green and
// blue words per entry, scaled by those largest values. NOTE: the file is
// kept in 512-byte records and an entry never straddles two of them.
//
// Traps: no signature, so the row structure is all we can check; rows may
// decode short or long.
#include "platform/core/ByteReader.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Dr. Halo image";
const std::string kTruncated = Truncated(kKind);

// The file's bytes read whole, or empty when it is missing or too large.
std::vector<uint8_t> readSideFile(const std::string& fileName, int64_t maxBytes)
{
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > maxBytes)
        return {};
    std::vector<uint8_t> data(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), size))
        return {};
    return data;
}

// The palette, or empty when the .pal data is not a usable Dr. Halo palette.
std::vector<TRGBQuad> readPalette(std::span<const uint8_t> pal)
{
    if (pal.size() < 40 || pal[0] != 'A' || pal[1] != 'H' || pal[6] != 10)
        return {};
    ByteReader in(pal);
    in.Seek(12);
    const int maxIndex = in.U16LE();
    const int maxRed = in.U16LE(), maxGreen = in.U16LE(), maxBlue = in.U16LE();
    if (maxIndex > 255 || maxRed == 0 || maxGreen == 0 || maxBlue == 0)
        return {};
    std::vector<TRGBQuad> table(256);
    size_t pos = 40;
    for (int i = 0; i <= maxIndex; ++i) {
        if (pos % 512 + 6 > 512)
            pos += 512 - pos % 512;
        if (pos + 6 > pal.size())
            return {};
        in.Seek(pos);
        const int r = in.U16LE(), g = in.U16LE(), b = in.U16LE();
        table[static_cast<size_t>(i)]
            = Quad(ScaleToByte(r, maxRed), ScaleToByte(g, maxGreen), ScaleToByte(b, maxBlue));
        pos += 6;
    }
    return table;
}

} // namespace

std::vector<uint8_t> FindHaloPalette(const std::string& cutFileName)
{
    namespace fs = std::filesystem;
    if (cutFileName.empty())
        return {};
    for (const char* ext : { ".pal", ".PAL", ".Pal" }) {
        const fs::path pal = fs::path(cutFileName).replace_extension(ext);
        std::error_code ec;
        if (fs::is_regular_file(pal, ec)) {
            auto data = readSideFile(pal.string(), 1 << 20);
            if (!data.empty())
                return data;
        }
    }
    return {};
}

TBitmap DecodeCut(std::span<const uint8_t> data, std::span<const uint8_t> palette)
{
    ByteReader in(data, kTruncated);
    const int width = in.U16LE(), height = in.U16LE();
    in.Skip(2);
    if (width == 0 || height == 0)
        Fail(kKind, "empty image");
    // Every row has at least its 2-byte count: the data bounds the height.
    if (in.Remaining() / 2 < static_cast<size_t>(height))
        FailTruncated(kKind);
    BitmapRows out = RowsFor(width, height, pf8bit);
    for (int y = 0; y < height; ++y) {
        const auto record = in.Take(in.U16LE());
        uint8_t* row = out.Row(y);
        size_t i = 0;
        int x = 0;
        while (i < record.size()) {
            const uint8_t run = record[i++];
            if (run == 0)
                break;
            const int count = run & 0x7F;
            if (run & 0x80) {
                if (i >= record.size())
                    Fail(kKind, "a run ends early");
                const uint8_t v = record[i++];
                const int n = std::min(count, width - x);
                std::fill_n(row + x, std::max(n, 0), v);
                x += std::max(n, 0);
            } else {
                if (static_cast<size_t>(count) > record.size() - i)
                    Fail(kKind, "a run ends early");
                const int n = std::max(std::min(count, width - x), 0);
                std::copy_n(record.begin() + static_cast<ptrdiff_t>(i), n, row + x);
                x += n;
                i += static_cast<size_t>(count);
            }
        }
    }
    std::vector<TRGBQuad> table = readPalette(palette);
    if (table.empty())
        table = GreyTable(256);
    return out.Finish(std::move(table));
}
