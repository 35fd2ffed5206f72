// The watermark as a stamp run holds it: its picture as a 24-bit bitmap,
// its alpha kept apart, and the panel's place and size it is placed by.
#pragma once

#include "platform/graphics/Picture.h"
#include "stamp/Stamp.h"

#include <cstdint>
#include <string>
#include <vector>

struct TStampWatermark {
    TPicture Picture; // always a 24-bit bitmap
    std::vector<uint8_t> Alpha; // one byte a pixel, rows of Picture's width; empty: opaque
    bool Frame = false;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    std::string Source; // what it came from, for messages

    // The panel state the stamp command reads, over `picture` (a copy of Picture).
    TStampPanel PanelFor(TPicture& picture) const { return { &picture, Frame, Left, Top, Width, Height }; }
};
