// A view of a picture's samples, of 8 or 16 bits: what the stamping core
// blends into and draws on, whatever the picture's depth, and what pictures
// deeper than 8 bits are decoded into and encoded from.
#pragma once

#include <cstddef>
#include <cstdint>

class TBitmap;

// Channels samples a pixel (3, or 4 with alpha, which the stamp leaves
// alone), Stride samples from one row to the next. Red is where red lies
// in a pixel: 0 for red, green, blue; 2 for blue, green, red.
template <typename T> struct TSampleView {
    T* Samples = nullptr;
    int Width = 0;
    int Height = 0;
    int Channels = 3;
    ptrdiff_t Stride = 0;
    int Red = 0;

    T* Row(int y) const { return Samples + y * Stride; }
};

// Deeper pictures: 16-bit samples, red first.
using TDeepPixels = TSampleView<uint16_t>;

// The samples of a 24- or 32-bit bitmap in place: blue, green, red (and its
// fourth byte). An empty bitmap gives an empty view; one of fewer bits a
// pixel raises.
TSampleView<uint8_t> BitmapSamples(TBitmap& bitmap);
