// Test files written by the formats' own libraries (libpng, giflib,
// libjpeg-turbo, libtiff), so the readers meet what real writers produce.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct tiff;

namespace encoders
{

// Rows of samples, one value per sample (packed by the writer as the depth needs).
struct PngSpec {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = 0; // PNG_COLOR_TYPE_*
    bool interlaced = false;
    std::vector<uint8_t> palette; // red, green, blue per entry
    std::vector<uint8_t> transparency;
    std::vector<std::vector<unsigned>> rows;
};
std::vector<uint8_t> EncodePng(const PngSpec& spec);

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> localColours; // red, green, blue per entry; empty for none
    std::vector<uint8_t> indices; // row by row
    int transparent = -1; // written in a graphic control block before the frame
    int delay = 0; // hundredths of a second; a control block without transparency when alone
};
struct GifSpec {
    int width = 0, height = 0;
    int background = 0;
    std::vector<uint8_t> globalColours; // red, green, blue per entry (a power of 2 entries)
    std::vector<GifFrame> frames;
};
std::vector<uint8_t> EncodeGif(const GifSpec& spec);

// components 1 (grey), 3 (RGB) or 4 (CMYK, with or without the Adobe marker).
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
    int quality = 100, bool adobeMarker = true, bool progressive = false, bool manyScans = false);

// Writes a TIFF file through libtiff (`write` sets the tags and writes the
// data) and returns its bytes.
std::vector<uint8_t> WriteTiff(const std::string& path, const std::function<void(tiff*)>& write);

} // namespace encoders
