// JPEG through libjpeg-turbo, always to a 24-bit bitmap, in the session
// every JPEG reading shares (its guards: JpegSession.h).
//
// Greyscale, YCbCr and RGB files are converted to BGR by the library itself,
// straight into the bitmap's rows. CMYK and YCCK come out as CMYK and are
// converted here; Adobe writes them inverted (NOTE: the Adobe APP14 marker is
// the only sign of it, as libjpeg's own documentation says).
// A file that ends early is refused as soon as the library runs out of data,
// rather than shown half grey. EXIF orientation is not applied: the picture
// shows as stored.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/JpegSession.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include <algorithm>
#include <vector>

using namespace imageformats;

namespace
{

bool start(TJpegSession& s)
{
    if (setjmp(s.Error.Jump))
        return false;
    const J_COLOR_SPACE in = s.Info.jpeg_color_space;
    s.Info.out_color_space = (in == JCS_CMYK || in == JCS_YCCK) ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&s.Info);
    return true;
}

// Reads the next `count` rows into the given row pointers.
bool readRows(TJpegSession& s, JSAMPARRAY rows, JDIMENSION count)
{
    if (setjmp(s.Error.Jump))
        return false;
    JDIMENSION done = 0;
    while (done < count && s.Info.output_scanline < s.Info.output_height) {
        const JDIMENSION got = jpeg_read_scanlines(&s.Info, rows + done, count - done);
        if (got == 0) { // only a suspending source stops like this; ours never should
            std::snprintf(s.Error.Message, sizeof s.Error.Message, "decoding stopped");
            return false;
        }
        done += got;
    }
    return true;
}

bool finish(TJpegSession& s)
{
    if (setjmp(s.Error.Jump))
        return false;
    jpeg_abort_decompress(&s.Info);
    return true;
}

// CMYK (inverted when Adobe wrote it) to blue, green, red, each channel
// (255 - C) * (255 - K) / 255, rounded.
void cmykToBgr(const uint8_t* in, int width, bool inverted, uint8_t* out)
{
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? in[c] : 255 - in[c];
            out[2 - c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
    }
}

} // namespace

TBitmap DecodeJpeg(std::span<const uint8_t> file)
{
    TBitmap bitmap;
    DecodeJpegInto(file, bitmap);
    return bitmap;
}

void DecodeJpegInto(std::span<const uint8_t> file, TBitmap& into)
{
    TJpegSession s;
    if (!OpenJpeg(s, file))
        FailJpeg(s);
    CheckJpegSize(s, file.size());
    if (!start(s))
        FailJpeg(s);

    const int width = static_cast<int>(s.Info.output_width);
    const int height = static_cast<int>(s.Info.output_height);
    BitmapRows out(width, height, pf24bit);
    const bool cmyk = s.Info.out_color_space == JCS_CMYK;
    const JDIMENSION band = std::max<JDIMENSION>(s.Info.rec_outbuf_height, 1);
    std::vector<uint8_t> cmykRows;
    if (cmyk)
        cmykRows.resize(static_cast<size_t>(width) * 4 * band);
    std::vector<JSAMPROW> rows(band);
    for (int y = 0; y < height; y += static_cast<int>(band)) {
        const JDIMENSION count = std::min<JDIMENSION>(band, static_cast<JDIMENSION>(height - y));
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = cmyk ? cmykRows.data() + static_cast<size_t>(i) * width * 4
                           : out.Row(y + static_cast<int>(i));
        if (!readRows(s, rows.data(), count))
            FailJpeg(s);
        if (cmyk)
            for (JDIMENSION i = 0; i < count; ++i)
                cmykToBgr(rows[i], width, s.Info.saw_Adobe_marker, out.Row(y + static_cast<int>(i)));
    }
    finish(s);
    out.FinishInto(into);
}
