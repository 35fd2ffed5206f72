// A picture's strips, as libtiff wrote them, described by another
// directory: the first one of the file, which a metadata writer made.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

struct TTiffStrips {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RowsPerStrip = 0;
    std::vector<uint64_t> Offsets;
    std::vector<uint64_t> ByteCounts;
};

// The strips of the picture being written, once its data is flushed.
bool ReadStrips(TIFF* tif, TTiffStrips& strips);

// Makes the first directory of the classic TIFF in the file (either byte
// order) describe `strips`: its size, rows per strip and strip entries are
// rewritten in place, and strip tables of more than one entry are added at
// the file's end. Raises EInvalidGraphicOperation when the directory lacks
// one of these entries or the file outgrows 4 GB.
void DescribeStrips(int fd, const TTiffStrips& strips);
