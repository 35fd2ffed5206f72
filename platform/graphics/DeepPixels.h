// A view of 16-bit samples: what pictures deeper than 8 bits are decoded
// into, stamped on and encoded from.
#pragma once

#include <cstddef>
#include <cstdint>

// Samples red first, Channels a pixel (3, or 4 with alpha, which the
// blend leaves alone), Stride samples a row.
struct TDeepPixels {
    uint16_t* Samples = nullptr;
    int Width = 0;
    int Height = 0;
    int Channels = 3;
    ptrdiff_t Stride = 0;

    uint16_t* Row(int y) const { return Samples + y * Stride; }
};
