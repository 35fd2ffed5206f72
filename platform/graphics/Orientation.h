// The EXIF and TIFF orientation: how stored pixels are turned or mirrored to
// be seen upright (1 upright, 2 mirrored left-right, 3 turned half round,
// 4 mirrored top-bottom, 5 mirrored along the main diagonal, 6 to be turned
// a quarter clockwise, 7 mirrored along the other diagonal, 8 to be turned a
// quarter anticlockwise).
#pragma once

#include "platform/core/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Fills the upright picture (out, of the turned size, rows outStride bytes
// apart) from the stored one (w x h, rows storedStride bytes apart), pixels
// of Bytes bytes. Orientations 5 to 8 read stored columns: they go in
// square tiles, whose stored rows stay in the cache while the tile's out
// rows are written.
template <size_t Bytes>
void CopyUprightPixels(int orientation, int w, int h, const uint8_t* stored, ptrdiff_t storedStride,
    uint8_t* out, ptrdiff_t outStride)
{
    const auto storedRow = [&](int y) { return stored + y * storedStride; };
    const auto outRow = [&](int y) { return out + y * outStride; };
    if (orientation < 5 || orientation > 8) {
        for (int y = 0; y < h; ++y) {
            uint8_t* to = outRow(y);
            const uint8_t* from = storedRow(StoredPlace(orientation, w, h, 0, y).Y);
            if (orientation == 2 || orientation == 3)
                for (int x = 0; x < w; ++x)
                    std::memcpy(to + Bytes * x, from + Bytes * (w - 1 - x), Bytes);
            else
                std::memcpy(to, from, Bytes * static_cast<size_t>(w));
        }
        return;
    }
    // Out row y is one stored column, out column x one stored row: stored
    // row StoredPlace(x, 0).Y, reached from the tile's first by a step of
    // one row up or down.
    constexpr int kTile = 64;
    const ptrdiff_t step = StoredPlace(orientation, w, h, 1, 0).Y > StoredPlace(orientation, w, h, 0, 0).Y
        ? storedStride
        : -storedStride;
    for (int y0 = 0; y0 < w; y0 += kTile) {
        const int y1 = std::min(y0 + kTile, w);
        for (int x0 = 0; x0 < h; x0 += kTile) {
            const int count = std::min(kTile, h - x0);
            const uint8_t* first = storedRow(StoredPlace(orientation, w, h, x0, 0).Y);
            for (int y = y0; y < y1; ++y) {
                uint8_t* to = outRow(y) + Bytes * static_cast<size_t>(x0);
                const uint8_t* from
                    = first + Bytes * static_cast<size_t>(StoredPlace(orientation, w, h, 0, y).X);
                for (int i = 0; i < count; ++i, from += step)
                    std::memcpy(to + Bytes * i, from, Bytes);
            }
        }
    }
}

// The same for pixels of `bytes` bytes, 3 or 4 (8-bit pictures) or 8
// (16-bit samples with alpha), rows reached through the two functions, so
// any bitmap type serves whose rows lie the same distance apart.
template <typename StoredRow, typename OutRow>
void CopyUpright(int orientation, int w, int h, size_t bytes, StoredRow storedRow, OutRow outRow)
{
    if (w <= 0 || h <= 0)
        return;
    const bool swaps = orientation >= 5 && orientation <= 8;
    const int outHeight = swaps ? w : h;
    const auto* stored = reinterpret_cast<const uint8_t*>(storedRow(0));
    auto* out = reinterpret_cast<uint8_t*>(outRow(0));
    const ptrdiff_t storedStride = h > 1 ? reinterpret_cast<const uint8_t*>(storedRow(1)) - stored : 0;
    const ptrdiff_t outStride = outHeight > 1 ? reinterpret_cast<uint8_t*>(outRow(1)) - out : 0;
    if (reinterpret_cast<const uint8_t*>(storedRow(h - 1)) != stored + (h - 1) * storedStride
        || reinterpret_cast<uint8_t*>(outRow(outHeight - 1)) != out + (outHeight - 1) * outStride)
        throw EInvalidGraphicOperation("rows that are not evenly spaced are turned upright");
    switch (bytes) {
    case 1:
        return CopyUprightPixels<1>(orientation, w, h, stored, storedStride, out, outStride);
    case 2:
        return CopyUprightPixels<2>(orientation, w, h, stored, storedStride, out, outStride);
    case 3:
        return CopyUprightPixels<3>(orientation, w, h, stored, storedStride, out, outStride);
    case 4:
        return CopyUprightPixels<4>(orientation, w, h, stored, storedStride, out, outStride);
    case 8:
        return CopyUprightPixels<8>(orientation, w, h, stored, storedStride, out, outStride);
    default:
        throw EInvalidGraphicOperation("pixels of 1 to 4 or 8 bytes are turned upright");
    }
}
