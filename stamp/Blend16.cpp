/*
 * Mixes a 24-bit watermark into 16-bit picture samples with whole-number weights. The watermark is
 * clipped to the picture first, then each pixel left is either skipped or blended. A watermark in
 * another pixel format leaves the picture unchanged.
 */
#include "stamp/Blend16.h"

#include <algorithm>

void BlendWatermark16(TDeepPixels& Picture, const TBitmap& Watermark, const uint8_t* Alpha, TColor KeyColour,
    int Column, int Row, int MergeValue)
{
    if (Watermark.PixelFormat() != pf24bit)
        return;
    // Out of range, 0 included, counts as full strength.
    if (MergeValue > 10 || MergeValue < 1)
        MergeValue = 10;
    const unsigned take = static_cast<unsigned>(MergeValue);
    const bool keyed = KeyColour != clNoColor;
    const uint8_t key[3] = { GetBValue(KeyColour), GetGValue(KeyColour), GetRValue(KeyColour) };
    // The bounds are in watermark coordinates: with Column -5 the loop starts at x = 5.
    const int x0 = std::max(0, -Column), y0 = std::max(0, -Row);
    const int x1 = static_cast<int>(std::min<int64_t>(Watermark.Width(), int64_t { Picture.Width } - Column));
    const int y1 = static_cast<int>(std::min<int64_t>(Watermark.Height(), int64_t { Picture.Height } - Row));
    for (int y = y0; y < y1; ++y) {
        const uint8_t* w = Watermark.ScanLine(y);
        uint16_t* p = Picture.Row(Row + y);
        for (int x = x0; x < x1; ++x) {
            const uint8_t* wp = w + 3 * x; // blue, green, red
            const unsigned a
                = Alpha != nullptr ? Alpha[static_cast<size_t>(y) * Watermark.Width() + x] : 255u;
            if (a == 0 || (keyed && wp[0] == key[0] && wp[1] == key[1] && wp[2] == key[2]))
                continue;
            const unsigned weight = take * a;
            uint16_t* pp = p + static_cast<ptrdiff_t>(Column + x) * Picture.Channels;
            // The weights add up to 2550, so the sum stays within 2550 x 65535 and fits 32 bits.
            // With MergeValue 5 and alpha 255 the weight is 1275: 1000 under a watermark value of
            // 200 (51400) becomes 26200.
            for (int c = 0; c < 3; ++c)
                pp[c] = static_cast<uint16_t>(((2550u - weight) * pp[c] + weight * 257u * wp[2 - c]) / 2550u);
        }
    }
}
