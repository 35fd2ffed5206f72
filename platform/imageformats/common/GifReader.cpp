// GIF through giflib: the first frame, drawn on the logical screen.
//
// giflib reports errors by return codes, so no jump buffers are needed. The
// screen grows to take in a first frame that lies partly outside it; pixels
// the frame leaves uncovered take the transparent index, or the background
// index when there is none. Interlaced frames arrive in four passes and are
// put on their rows here. The indexed format is chosen from the colour table
// and the highest index in use, so an index past the table stays past it
// (shown black) instead of being cut to fewer bits. The transparent index
// is white.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace imageformats;

namespace {

constexpr const char* kKind = "GIF";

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
    Source source{file};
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
    const int64_t right = int64_t{frame.Left} + frame.Width;
    const int64_t bottom = int64_t{frame.Top} + frame.Height;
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
            table.push_back(TRGBQuad{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0});
    } else {
        table = GreyTable(256);
    }
    // Transparent pixels come in as the white they are drawn over, as an
    // icon's do; "Auto select color" can then key them out.
    if (transparent >= 0) {
        if (table.size() <= static_cast<size_t>(transparent))
            table.resize(static_cast<size_t>(transparent) + 1);
        table[static_cast<size_t>(transparent)] = TRGBQuad{255, 255, 255, 0};
    }

    const uint8_t fill = static_cast<uint8_t>(transparent >= 0 ? transparent : gif->SBackGroundColor);
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> pixels(w * static_cast<size_t>(height), fill);

    // Row order of each pass of an interlaced frame: start and step.
    static const int passStart[] = {0, 4, 2, 1};
    static const int passStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? passStart[pass] : 0;
        const int step = frame.Interlace ? passStep[pass] : 1;
        for (int y = start; y < frame.Height; y += step) {
            uint8_t* row = pixels.data() + static_cast<size_t>(frame.Top + y) * w + static_cast<size_t>(frame.Left);
            if (frame.Width > 0 && DGifGetLine(gif, row, frame.Width) == GIF_ERROR)
                failWith(gif->Error);
        }
    }

    const int maxIndex = *std::max_element(pixels.begin(), pixels.end());
    const TPixelFormat format = IndexedFormat(std::max(static_cast<int>(table.size()), maxIndex + 1));
    BitmapRows out(static_cast<int>(width), static_cast<int>(height), format);
    for (int y = 0; y < out.Height(); ++y)
        PackIndices(pixels.data() + static_cast<size_t>(y) * w, out.Width(), format, out.Row(y));
    return out.Finish(std::move(table));
}
