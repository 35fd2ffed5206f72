// The watermark a stamp run uses: from a watermark file (its picture and its
// panel's place and size), from any readable image (placed at its own size,
// at the top-left corner), or the desktop program's built-in watermark in
// its designed panel.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "stamp/BuiltinWatermark.h"
#include "stamp/Stamp.h"
#include "stamp/StampWatermark.h"

#include <cstdint>
#include <string>
#include <vector>

class TIcon;
class TWatermarkPanel;

// fileName: a watermark file or an image file. Raises with the file's error;
// a watermark file without a picture is an error too.
void LoadStampWatermark(const std::string& fileName, TStampWatermark& out);
// The desktop program's opening watermark file when it exists, else the
// built-in watermark in the designed panel.
void LoadDefaultStampWatermark(TStampWatermark& out);

// The panel's picture as a 24-bit bitmap, as the stamp command would convert it.
void TakePanelWatermark(const TWatermarkPanel& panel, TStampWatermark& out);
