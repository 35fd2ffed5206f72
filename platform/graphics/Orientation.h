// The EXIF and TIFF orientation: how stored pixels are turned or mirrored to
// be seen upright (1 upright, 2 mirrored left-right, 3 turned half round,
// 4 mirrored top-bottom, 5 mirrored along the main diagonal, 6 to be turned
// a quarter clockwise, 7 mirrored along the other diagonal, 8 to be turned a
// quarter anticlockwise).
#pragma once

#include <cstddef>
#include <cstring>

// The orientation a file declares, upright (1) when it is not one of 1 to 8.
constexpr int ValidOrientation(long declared)
{
    return declared >= 1 && declared <= 8 ? static_cast<int>(declared) : 1;
}

// Orientations 5 to 8 swap the width and the height.
constexpr bool SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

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
// (w x h), pixels of `bytes` bytes; rows are reached through the two
// functions, so any bitmap type serves.
template <typename StoredRow, typename OutRow>
void CopyUpright(int orientation, int w, int h, size_t bytes, StoredRow storedRow, OutRow outRow)
{
    const bool swaps = SwapsSides(orientation);
    const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
    for (int y = 0; y < outHeight; ++y) {
        auto* row = outRow(y);
        for (int x = 0; x < outWidth; ++x) {
            const TStoredPlace from = StoredPlace(orientation, w, h, x, y);
            std::memcpy(row + bytes * x, storedRow(from.Y) + bytes * from.X, bytes);
        }
    }
}
