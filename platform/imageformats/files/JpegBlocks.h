// A JPEG stamped without recompressing what the stamp leaves alone: the
// coefficients are read, only the part of the picture the stamp can reach
// is decoded from them, the stamp drawn on it, and only the blocks (MCUs)
// whose pixels changed are transformed and quantised again, with the
// file's own tables. Every other block keeps its coefficients as they
// were, so it decodes exactly as before.
#pragma once

#include "platform/graphics/SampleView.h"
#include "platform/imageformats/files/Encoders.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class TBitmap;

// The colour sampling of a JPEG file (its first component's factors), or
// none when the bytes are not a JPEG header libjpeg reads.
std::optional<TChromaSampling> JpegSampling(std::span<const uint8_t> jpeg);

// A rectangle of the picture as a viewer shows it.
struct TPictureRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// A stamp that can be drawn on part of a picture, or on its 16-bit samples.
struct TPartStamp {
    // What the stamp may change on an upright picture of this size; asked
    // once, before anything is drawn.
    std::function<TPictureRect(int width, int height)> Reach;
    // Draws on `part` (24-bit, or 32-bit with the picture's alpha; upright),
    // the picture's pixels from (left, top) of a picture of width x height.
    std::function<void(TBitmap& part, int left, int top, int width, int height)> Draw;
    // Draws on the whole upright picture's 16-bit samples.
    std::function<void(TDeepPixels& pixels)> DrawDeep;
};

// The file keeps its stored frame and its orientation, so the stamp is
// seen where it was drawn. Gives the new file (with the input's JFIF
// density when keepDensity, without other markers), or none for a JPEG
// this cannot carry over block by block (CMYK); raises for a damaged file.
// The coded bits of the MCUs the stamp leaves alone are copied as they
// stand where the file allows it; libjpeg codes every block again for the
// other files (progressive ones, tables without room for the codes the
// new blocks need): both ways decode to the same pixels.
std::optional<std::vector<uint8_t>> StampJpegBlocks(
    std::span<const uint8_t> jpeg, int orientation, bool keepDensity, const TPartStamp& stamp);
