// The EXIF and TIFF orientation: how stored pixels are turned or mirrored to
// be seen upright (1 upright, 2 mirrored left-right, 3 turned half round,
// 4 mirrored top-bottom, 5 mirrored along the main diagonal, 6 to be turned
// a quarter clockwise, 7 mirrored along the other diagonal, 8 to be turned a
// quarter anticlockwise).
#pragma once

#include "platform/core/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

struct TStoredPlace {
    int X;
    int Y;
};

// Where pixel (x, y) of the upright picture lies in the stored one, whose
// size is w x h. Orientations 5 to 8 swap the width and the height.
constexpr TStoredPlace StoredPlace(int orientation, int w, int h, int x, int y)
{
    switch (orientation) {
    case 2:
        return { w - 1 - x, y };
    case 3:
        return { w - 1 - x, h - 1 - y };
    case 4:
        return { x, h - 1 - y };
    case 5:
        return { y, x };
    case 6:
        return { y, h - 1 - x };
    case 7:
        return { w - 1 - y, h - 1 - x };
    case 8:
        return { w - 1 - y, x };
    default:
        return { x, y };
    }
}

// Fills the upright picture (out, of the turned size) from the stored one
// (w x h), pixels of Bytes bytes; rows are reached through the two
// functions, so any bitmap type serves. Orientations 5 to 8 read stored
// columns: they go in square tiles, whose stored rows stay in the cache
// while the tile's output rows are written.
template <size_t Bytes, typename StoredRow, typename OutRow>
void CopyUprightPixels(int orientation, int w, int h, StoredRow storedRow, OutRow outRow)
{
    if (orientation < 5 || orientation > 8) {
        for (int y = 0; y < h; ++y) {
            auto* out = outRow(y);
            const auto* in = storedRow(StoredPlace(orientation, w, h, 0, y).Y);
            if (orientation == 2 || orientation == 3)
                for (int x = 0; x < w; ++x)
                    std::memcpy(out + Bytes * x, in + Bytes * (w - 1 - x), Bytes);
            else
                std::memcpy(out, in, Bytes * static_cast<size_t>(w));
        }
        return;
    }
    // Out row y is one stored column, out column x one stored row.
    constexpr int kTile = 64;
    decltype(storedRow(0)) rows[kTile];
    for (int x0 = 0; x0 < h; x0 += kTile) {
        const int count = std::min(kTile, h - x0);
        for (int i = 0; i < count; ++i)
            rows[i] = storedRow(StoredPlace(orientation, w, h, x0 + i, 0).Y);
        for (int y = 0; y < w; ++y) {
            auto* out = outRow(y) + Bytes * static_cast<size_t>(x0);
            const size_t column = Bytes * static_cast<size_t>(StoredPlace(orientation, w, h, 0, y).X);
            for (int i = 0; i < count; ++i)
                std::memcpy(out + Bytes * i, rows[i] + column, Bytes);
        }
    }
}

// The same for pixels of `bytes` bytes: 3 and 4 (8-bit pictures) or 8
// (16-bit samples with alpha).
template <typename StoredRow, typename OutRow>
void CopyUpright(int orientation, int w, int h, size_t bytes, StoredRow storedRow, OutRow outRow)
{
    switch (bytes) {
    case 3:
        return CopyUprightPixels<3>(orientation, w, h, storedRow, outRow);
    case 4:
        return CopyUprightPixels<4>(orientation, w, h, storedRow, outRow);
    case 8:
        return CopyUprightPixels<8>(orientation, w, h, storedRow, outRow);
    default:
        throw EInvalidGraphicOperation("pixels of 3, 4 or 8 bytes are turned upright");
    }
}
