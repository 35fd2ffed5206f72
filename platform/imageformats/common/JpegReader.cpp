// JPEG through libjpeg-turbo, always to a 24-bit bitmap.
//
// libjpeg reports fatal errors through error_exit, which must not return: it
// longjmps back into the small function that called the library. Those
// functions keep only trivially destructible locals, so no C++ destructor is
// skipped; they return false and the caller throws.
// Greyscale, YCbCr and RGB files are converted to BGR by the library itself,
// straight into the bitmap's rows. CMYK and YCCK come out as CMYK and are
// converted here; Adobe writes them inverted (NOTE: the Adobe APP14 marker is
// the only sign of it, as libjpeg's own documentation says).
// A file that ends early is refused as soon as the library runs out of data,
// rather than shown half grey. EXIF orientation is not applied: the picture
// shows as stored.
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/ReaderSupport.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "JPEG image";
// A progressive file with thousands of tiny scans decodes the whole image
// again for each one; real files have a dozen or so.
constexpr int kMaxScans = 500;

struct JpegSession {
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr err {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool created = false;

    ~JpegSession()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// client_data carries the session (set before the library is first called,
// which keeps it).
JpegSession& sessionOf(j_common_ptr cinfo)
{
    return *static_cast<JpegSession*>(cinfo->client_data);
}

void onErrorExit(j_common_ptr cinfo)
{
    JpegSession& s = sessionOf(cinfo);
    (*cinfo->err->format_message)(cinfo, s.message);
    std::longjmp(s.jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
    // Warnings are ignored except the one for a file cut short: the library
    // would go on with made-up data, over the whole image (a few hundred
    // bytes can declare a quarter of a billion pixels), so stop right there.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        JpegSession& s = sessionOf(cinfo);
        std::snprintf(s.message, sizeof s.message, "the file is truncated");
        std::longjmp(s.jump, 1);
    }
}

void onOutput(j_common_ptr)
{
}

void onProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans) {
        JpegSession& s = sessionOf(cinfo);
        std::snprintf(s.message, sizeof s.message, "too many scans");
        std::longjmp(s.jump, 1);
    }
}

bool readHeader(JpegSession& s, const uint8_t* data, size_t size)
{
    if (setjmp(s.jump))
        return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.cinfo.progress = &s.progress;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s.cinfo, TRUE);
    const J_COLOR_SPACE in = s.cinfo.jpeg_color_space;
    s.cinfo.out_color_space = (in == JCS_CMYK || in == JCS_YCCK) ? JCS_CMYK : JCS_EXT_BGR;
    return true;
}

bool start(JpegSession& s)
{
    if (setjmp(s.jump))
        return false;
    jpeg_start_decompress(&s.cinfo);
    return true;
}

// Reads the next `count` rows into the given row pointers.
bool readRows(JpegSession& s, JSAMPARRAY rows, JDIMENSION count)
{
    if (setjmp(s.jump))
        return false;
    JDIMENSION done = 0;
    while (done < count && s.cinfo.output_scanline < s.cinfo.output_height) {
        const JDIMENSION got = jpeg_read_scanlines(&s.cinfo, rows + done, count - done);
        if (got == 0) { // only a suspending source stops like this; ours never should
            std::snprintf(s.message, sizeof s.message, "decoding stopped");
            return false;
        }
        done += got;
    }
    return true;
}

bool finish(JpegSession& s)
{
    if (setjmp(s.jump))
        return false;
    jpeg_abort_decompress(&s.cinfo);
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
    if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8)
        Fail(kKind, "not a JPEG file");
    JpegSession s;
    s.cinfo.client_data = &s;
    s.cinfo.err = jpeg_std_error(&s.err);
    s.err.error_exit = onErrorExit;
    s.err.emit_message = onMessage;
    s.err.output_message = onOutput;
    s.progress.progress_monitor = onProgress;
    if (!readHeader(s, file.data(), file.size()))
        Fail(kKind, s.message);
    CheckImageSize(s.cinfo.image_width, s.cinfo.image_height);
    // Huffman coding spends at least one bit on every block of every
    // component; a file with fewer bits cannot hold the size it declares
    // (the library would decode it anyway, from made-up data, at full size).
    if (!s.cinfo.arith_code) {
        uint64_t blocks = 0;
        for (int c = 0; c < s.cinfo.num_components; ++c)
            blocks
                += uint64_t { s.cinfo.comp_info[c].width_in_blocks } * s.cinfo.comp_info[c].height_in_blocks;
        if (blocks > uint64_t { file.size() } * 8)
            Fail(kKind, "the file is too short for the size it declares");
    }
    if (!start(s))
        Fail(kKind, s.message);

    const int width = static_cast<int>(s.cinfo.output_width);
    const int height = static_cast<int>(s.cinfo.output_height);
    BitmapRows out(width, height, pf24bit);
    const bool cmyk = s.cinfo.out_color_space == JCS_CMYK;
    const JDIMENSION band = std::max<JDIMENSION>(s.cinfo.rec_outbuf_height, 1);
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
            Fail(kKind, s.message);
        if (cmyk)
            for (JDIMENSION i = 0; i < count; ++i)
                cmykToBgr(rows[i], width, s.cinfo.saw_Adobe_marker, out.Row(y + static_cast<int>(i)));
    }
    finish(s);
    out.FinishInto(into);
}
