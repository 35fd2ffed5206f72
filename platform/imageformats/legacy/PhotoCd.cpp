// Kodak Photo CD image pacs (.pcd).
//
// The file is a sequence of 2048-byte sectors: "PCD_IPI" at 0x800 marks an
// image pac, and the byte at 0xE02 holds the rotation in its low two bits
// (0 none, 1 a quarter turn counter-clockwise, 2 a half turn, 3 a quarter
// turn clockwise). The three uncompressed resolutions follow at fixed
// places: Base/16 (192 x 128) at sector 4, Base/4 (384 x 256) at sector 23,
// Base (768 x 512) at sector 96. Each stores pairs of rows as two luma rows
// and then one row each of the two chroma channels at half resolution.
// The higher resolutions are Huffman-coded deltas and are not read.
//
// Traps: a short file holds only the smaller images; colours are Photo YCC,
// not the JPEG kind of YCbCr.
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Kodak Photo CD image";

struct Resolution {
    int width, height;
    size_t offset;
};
constexpr Resolution kResolutions[]
    = { { 768, 512, 96 * 2048 }, { 384, 256, 23 * 2048 }, { 192, 128, 4 * 2048 } };

uint8_t clamp8(double v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

TBitmap DecodePcd(std::span<const uint8_t> data)
{
    if (data.size() < 0x800 + 2048 || std::memcmp(data.data() + 0x800, "PCD_IPI", 7) != 0)
        Fail(kKind, "no Photo CD signature");
    const int rotation = data[0xE02] & 3;

    const Resolution* res = nullptr;
    for (const Resolution& r : kResolutions)
        if (r.offset + size_t(r.width) * r.height * 3 / 2 <= data.size()) {
            res = &r;
            break;
        }
    if (res == nullptr)
        FailTruncated(kKind);

    const int w = res->width, h = res->height;
    const bool turned = rotation == 1 || rotation == 3;
    BitmapRows out = RowsFor(turned ? h : w, turned ? w : h, pf24bit);
    const uint8_t* base = data.data() + res->offset;
    const size_t pairBytes = size_t(w) * 3; // two luma rows and two half chroma rows

    for (int y = 0; y < h; ++y) {
        const uint8_t* pair = base + size_t(y / 2) * pairBytes;
        const uint8_t* luma = pair + size_t(y % 2) * w;
        const uint8_t* c1 = pair + 2 * size_t(w);
        const uint8_t* c2 = c1 + w / 2;
        for (int x = 0; x < w; ++x) {
            // Photo YCC to RGB, Kodak's published conversion.
            const double L = 1.3584 * luma[x];
            const double C1 = 2.2179 * (c1[x / 2] - 156.0);
            const double C2 = 1.8215 * (c2[x / 2] - 137.0);
            const uint8_t r = clamp8(L + C2), g = clamp8(L - 0.194 * C1 - 0.509 * C2), b = clamp8(L + C1);
            // Where this pixel lands after the turn.
            int ox = x, oy = y;
            switch (rotation) {
            case 1:
                ox = y;
                oy = w - 1 - x;
                break; // counter-clockwise
            case 2:
                ox = w - 1 - x;
                oy = h - 1 - y;
                break;
            case 3:
                ox = h - 1 - y;
                oy = x;
                break; // clockwise
            default:
                break;
            }
            uint8_t* p = out.Row(oy) + 3 * size_t(ox);
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    return out.Finish();
}
