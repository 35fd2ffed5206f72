// The watermark a stamp run uses: from a watermark file (its picture and its
// panel's place and size), from any readable image (placed at its own size,
// at the top-left corner), or the desktop program's built-in watermark in
// its designed panel.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "stamp/BuiltinWatermark.h"
#include "stamp/Stamp.h"

#include <cstdint>
#include <string>
#include <vector>

class TIcon;
class TWatermarkPanel;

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

// fileName: a watermark file or an image file. Raises with the file's error;
// a watermark file without a picture is an error too.
void LoadStampWatermark(const std::string& fileName, TStampWatermark& out);
// The desktop program's opening watermark file when it exists, else the
// built-in watermark in the designed panel.
void LoadDefaultStampWatermark(TStampWatermark& out);

// The panel's picture as a 24-bit bitmap, as the stamp command would convert it.
void TakePanelWatermark(const TWatermarkPanel& panel, TStampWatermark& out);

// The alpha plane of a 32-bit bitmap (one byte a pixel, rows of Width
// bytes), or empty when every pixel is opaque, when every alpha is 0 (a
// 32-bit file that does not use its fourth byte) or for other depths.
std::vector<uint8_t> AlphaPlane(const TBitmap& bitmap);

// An icon's image as a 32-bit bitmap, its alpha kept (drawing it would lay
// it on a ground colour).
TBitmap IconBitmap(const TIcon& icon);
