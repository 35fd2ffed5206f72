/*
 * Carries a picture's strip layout from one TIFF directory to another. ReadStrips copies it out of
 * a libtiff handle; DescribeStrips patches it into the first directory of the file behind a
 * descriptor, without libtiff. The entries are edited in memory and written back last, after any
 * strip tables have been appended. Numbers pass through TOrder, so the file keeps its byte order.
 */
#include "platform/imageformats/files/TiffStrips.h"

#include "platform/core/FileIo.h"
#include "platform/imageformats/files/TiffMemory.h"

#include "platform/core/Exception.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

namespace
{

[[noreturn]] void Fail(const std::string& why)
{
    throw EInvalidGraphicOperation("TIFF encoder: " + why);
}

void ReadAt(int fd, uint8_t* data, size_t size, off_t offset)
{
    if (const TIoResult r = ReadFullyAt(fd, data, size, offset); !r.Complete(size))
        Fail(r.error != 0 ? std::strerror(r.error) : "the directory is cut short");
}

// Numbers in the file's own byte order.
struct TOrder {
    bool Big = false;

    uint32_t Get(const uint8_t* p, int bytes) const
    {
        uint32_t v = 0;
        // Counts i from the lowest byte, wherever the file keeps it: the bytes 01 02 give 0x0201
        // in little-endian order and 0x0102 in big-endian.
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t { p[Big ? bytes - 1 - i : i] } << (8 * i);
        return v;
    }
    void Put(uint8_t* p, uint32_t v, int bytes) const
    {
        for (int i = 0; i < bytes; ++i)
            p[Big ? bytes - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

uint32_t Offset32(uint64_t offset)
{
    // Classic TIFF stores offsets and byte counts in 32 bits; a cast alone would silently wrap.
    if (offset > std::numeric_limits<uint32_t>::max())
        Fail("the file would be larger than 4 GB");
    return static_cast<uint32_t>(offset);
}

// A table of LONGs at the file's end, on a word boundary as TIFF asks.
uint32_t AppendTable(int fd, const TOrder& order, const std::vector<uint64_t>& values)
{
    const int64_t end = FileSize(fd);
    if (end < 0)
        Fail(std::strerror(errno));
    // Rounds up to even: an end of 1001 gives 1002, and 1000 stays.
    const uint64_t at = (static_cast<uint64_t>(end) + 1) & ~uint64_t { 1 };
    std::vector<uint8_t> table(4 * values.size());
    for (size_t i = 0; i < values.size(); ++i)
        order.Put(table.data() + 4 * i, Offset32(values[i]), 4);
    // Called only for its check that the table's end fits too, before anything is written.
    Offset32(at + table.size());
    PutAt(fd, table, static_cast<int64_t>(at));
    return static_cast<uint32_t>(at);
}

} // namespace

bool ReadStrips(TIFF* tif, TTiffStrips& strips)
{
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const uint32_t n = TIFFNumberOfStrips(tif);
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &strips.Width) != 1
        || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &strips.Height) != 1
        || TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &strips.RowsPerStrip) != 1
        || TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) != 1
        || TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || offsets == nullptr
        || counts == nullptr)
        return false;
    // The arrays belong to libtiff, so they are copied to outlive the handle.
    strips.Offsets.assign(offsets, offsets + n);
    strips.ByteCounts.assign(counts, counts + n);
    return true;
}

void DescribeStrips(int fd, const TTiffStrips& strips)
{
    uint8_t header[8];
    ReadAt(fd, header, sizeof header, 0);
    TOrder order;
    if (std::memcmp(header, "MM", 2) == 0)
        order.Big = true;
    else if (std::memcmp(header, "II", 2) != 0)
        Fail("the directory's file is not a TIFF");
    // BigTIFF has 43 here and a different directory layout.
    if (order.Get(header + 2, 2) != 42)
        Fail("the directory's file is not a classic TIFF");
    const uint32_t directory = order.Get(header + 4, 4);
    uint8_t countBytes[2];
    ReadAt(fd, countBytes, 2, directory);
    // A directory is a 2-byte count, then 12 bytes per entry; hence the + 2 in the reads and the
    // write.
    std::vector<uint8_t> entries(12 * size_t { order.Get(countBytes, 2) });
    ReadAt(fd, entries.data(), entries.size(), static_cast<off_t>(directory) + 2);

    const auto count = static_cast<uint32_t>(strips.Offsets.size());
    // Both strip entries are given the same count, so the two lists must match in length.
    if (count == 0 || strips.ByteCounts.size() != count)
        Fail("the picture has no strips");
    // Rewrites the first entry with this tag: type at 2, count at 4, value at 8. The type is set
    // along with the value, as the entry may have been a SHORT, which fills only two of the
    // value's four bytes. A missing entry raises, since nothing can be inserted in place. One
    // strip's number fits in the value itself; for more, the value is the offset of an appended
    // table.
    auto set = [&](uint16_t tag, uint32_t n, uint32_t value) {
        for (size_t at = 0; at < entries.size(); at += 12) {
            uint8_t* entry = entries.data() + at;
            if (order.Get(entry, 2) != tag)
                continue;
            order.Put(entry + 2, TIFF_LONG, 2);
            order.Put(entry + 4, n, 4);
            order.Put(entry + 8, value, 4);
            return;
        }
        Fail("the directory has no entry " + std::to_string(tag));
    };
    set(TIFFTAG_IMAGEWIDTH, 1, strips.Width);
    set(TIFFTAG_IMAGELENGTH, 1, strips.Height);
    set(TIFFTAG_ROWSPERSTRIP, 1, strips.RowsPerStrip);
    set(TIFFTAG_STRIPOFFSETS, count,
        count == 1 ? Offset32(strips.Offsets[0]) : AppendTable(fd, order, strips.Offsets));
    set(TIFFTAG_STRIPBYTECOUNTS, count,
        count == 1 ? Offset32(strips.ByteCounts[0]) : AppendTable(fd, order, strips.ByteCounts));
    // Until here the old directory is untouched, so a raise above leaves at most an unused table
    // at the file's end.
    PutAt(fd, entries, int64_t { directory } + 2);
}
