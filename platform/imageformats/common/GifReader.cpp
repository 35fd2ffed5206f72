// GIF through giflib: the first frame, drawn on the logical screen.
//
// giflib reports errors by return codes, so no jump buffers are needed. The
// screen grows to take in a first frame that lies partly outside it; pixels
// the frame leaves uncovered take the transparent index, or the background
// index when there is none. Interlaced frames arrive in four passes and are
// put on their rows here. The indexed format is chosen from the colour table
// and the highest index in use, so an index past the table stays past it
// (shown black) instead of being cut to fewer bits. A picture that uses its
// transparent index comes as BGRA instead: those pixels white with alpha 0,
// which the desktop program draws over white and the stamper keeps as alpha.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "GIF image";

// LZW's best ratio: a 12-bit code stands for at most 4096 pixels.
constexpr int64_t kLzwPixelsPerByte = 4096 * 8 / 12 + 1;

// Packs rows of one index per byte (stride8 bytes apart) into rows of an
// indexed format, in place: a packed row never reaches past the start of
// the index bytes still to be read, so the picture is held only once.
void packInPlace(std::vector<uint8_t>& bits, int width, int height, size_t stride8, TPixelFormat format)
{
    const size_t stride = static_cast<size_t>(RowStride(width, format));
    if (format == pf8bit)
        return;
    const int perByte = format == pf1bit ? 8 : 2;
    const int bitsEach = 8 / perByte;
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const uint8_t* in = bits.data() + y * stride8;
        uint8_t* out = bits.data() + y * stride;
        size_t o = 0;
        for (int x = 0; x < width; x += perByte) {
            uint8_t byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const uint8_t index = x + k < width ? in[x + k] : 0;
                byte = static_cast<uint8_t>(
                    byte | ((index & ((1 << bitsEach) - 1)) << (8 - bitsEach * (k + 1))));
            }
            out[o++] = byte;
        }
        std::fill(out + o, out + stride, uint8_t { 0 });
    }
    bits.resize(stride * static_cast<size_t>(height));
}

struct Source {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

int readData(GifFileType* gif, GifByteType* out, int count)
{
    auto* s = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), s->data.size() - s->pos);
    std::memcpy(out, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser()
    {
        int ignored = 0;
        if (gif)
            DGifCloseFile(gif, &ignored);
    }
};

// Rows of one index per byte as BGRA, the transparent index with alpha 0
// and indices past the table black.
TBitmap withAlpha(const std::vector<uint8_t>& indices, int width, int height, size_t stride8,
    const std::vector<TRGBQuad>& table, int transparent)
{
    const size_t stride = static_cast<size_t>(RowStride(width, pf32bit));
    std::vector<uint8_t> bgra;
    try {
        bgra.resize(stride * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const uint8_t* in = indices.data() + y * stride8;
        uint8_t* out = bgra.data() + y * stride;
        for (int x = 0; x < width; ++x, out += 4) {
            const TRGBQuad c = in[x] < table.size() ? table[in[x]] : TRGBQuad {};
            out[0] = c.rgbBlue;
            out[1] = c.rgbGreen;
            out[2] = c.rgbRed;
            out[3] = in[x] == transparent ? 0 : 255;
        }
    }
    TBitmap bitmap;
    bitmap.Adopt(width, height, pf32bit, std::move(bgra), {});
    return bitmap;
}

[[noreturn]] void failWith(int code)
{
    const char* text = GifErrorString(code);
    Fail(kKind, text ? text : "decoding error");
}

} // namespace

TBitmap DecodeGif(std::span<const uint8_t> file)
{
    if (file.size() < 6 || std::memcmp(file.data(), "GIF", 3) != 0)
        Fail(kKind, "not a GIF file");
    Source source { file };
    int error = 0;
    GifCloser closer;
    closer.gif = DGifOpen(&source, readData, &error);
    GifFileType* gif = closer.gif;
    if (!gif)
        failWith(error);

    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            failWith(gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            Fail(kKind, "the file holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                failWith(gif->Error);
            // Graphic control block: flags, delay (2 bytes), transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    failWith(gif->Error);
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageHeader(gif) == GIF_ERROR)
        failWith(gif->Error);

    const GifImageDesc& frame = gif->Image;
    if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0)
        Fail(kKind, "bad frame position");
    CheckImageSize(frame.Width, frame.Height);
    // A frame without pixels places nothing, so it cannot grow the screen either.
    const bool empty = frame.Width == 0 || frame.Height == 0;
    const int64_t right = empty ? 0 : int64_t { frame.Left } + frame.Width;
    const int64_t bottom = empty ? 0 : int64_t { frame.Top } + frame.Height;
    const int64_t width = std::max<int64_t>(gif->SWidth, right);
    const int64_t height = std::max<int64_t>(gif->SHeight, bottom);
    CheckImageSize(width, height);
    if (width == 0 || height == 0)
        Fail(kKind, "the image is empty");

    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    std::vector<TRGBQuad> table;
    if (map && map->Colors) {
        const int count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i)
            table.push_back(TRGBQuad { map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0 });
    } else {
        table = GreyTable(256);
    }
    // Transparent pixels are white under their alpha, as an icon's are, so
    // drawn over white they key out with "Auto select color".
    if (transparent >= 0) {
        if (table.size() <= static_cast<size_t>(transparent))
            table.resize(static_cast<size_t>(transparent) + 1);
        table[static_cast<size_t>(transparent)] = TRGBQuad { 255, 255, 255, 0 };
    }

    // The frame's data must be able to hold its pixels before the screen is allocated.
    if (int64_t { frame.Width } * frame.Height
        > static_cast<int64_t>(source.data.size() - source.pos + 1) * kLzwPixelsPerByte)
        FailTruncated(kKind);

    // One byte an index, rows as an 8-bit bitmap lays them out; packed in
    // place afterwards when fewer bits do.
    const uint8_t fill = static_cast<uint8_t>(transparent >= 0 ? transparent : gif->SBackGroundColor);
    const size_t w = static_cast<size_t>(RowStride(static_cast<int>(width), pf8bit));
    std::vector<uint8_t> pixels;
    try {
        pixels.assign(w * static_cast<size_t>(height), fill);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }

    // Row order of each pass of an interlaced frame: start and step.
    static const int passStart[] = { 0, 4, 2, 1 };
    static const int passStep[] = { 8, 8, 4, 2 };
    const int passes = empty ? 0 : frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? passStart[pass] : 0;
        const int step = frame.Interlace ? passStep[pass] : 1;
        for (int y = start; y < frame.Height; y += step) {
            uint8_t* row
                = pixels.data() + static_cast<size_t>(frame.Top + y) * w + static_cast<size_t>(frame.Left);
            if (frame.Width > 0 && DGifGetLine(gif, row, frame.Width) == GIF_ERROR)
                failWith(gif->Error);
        }
    }

    int maxIndex = 0;
    bool seeThrough = false;
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        const uint8_t* row = pixels.data() + y * w;
        maxIndex = std::max<int>(maxIndex, *std::max_element(row, row + width));
        seeThrough
            = seeThrough || (transparent >= 0 && std::find(row, row + width, transparent) != row + width);
    }
    if (seeThrough)
        return withAlpha(pixels, static_cast<int>(width), static_cast<int>(height), w, table, transparent);
    const TPixelFormat format = IndexedFormat(std::max(static_cast<int>(table.size()), maxIndex + 1));
    packInPlace(pixels, static_cast<int>(width), static_cast<int>(height), w, format);
    TBitmap bitmap;
    bitmap.Adopt(
        static_cast<int>(width), static_cast<int>(height), format, std::move(pixels), std::move(table));
    return bitmap;
}
