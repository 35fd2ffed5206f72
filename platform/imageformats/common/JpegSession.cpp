#include "platform/imageformats/common/JpegSession.h"

#include "platform/imageformats/common/ReaderSupport.h"

#include <jerror.h>

#include <atomic>
#include <string>
#include <utility>

namespace
{

constexpr const char* kKind = "JPEG image";
// A progressive file with thousands of tiny scans decodes the whole image
// again for each one; real files have a dozen or so.
constexpr int kMaxScans = 500;

TJpegError& ErrorOf(j_common_ptr cinfo)
{
    // The manager is the first member of TJpegError.
    return *reinterpret_cast<TJpegError*>(cinfo->err);
}

[[noreturn]] void Stop(j_common_ptr cinfo, const char* reason)
{
    TJpegError& error = ErrorOf(cinfo);
    if (reason != nullptr)
        std::snprintf(error.Message, sizeof error.Message, "%s", reason);
    else
        (*cinfo->err->format_message)(cinfo, error.Message);
    std::longjmp(error.Jump, 1);
}

std::atomic<bool> g_acceptDamaged { false };
thread_local std::string t_damage; // the first damage let through on this thread

// Whether damage is let through; it is noted then, in `reason` or the library's words.
bool LetThrough(j_common_ptr cinfo, const char* reason)
{
    if (!g_acceptDamaged)
        return false;
    if (t_damage.empty()) {
        char text[JMSG_LENGTH_MAX];
        if (reason == nullptr)
            (*cinfo->err->format_message)(cinfo, text);
        t_damage = reason != nullptr ? reason : text;
    }
    return true;
}

// Warnings the library goes on after with made-up data, over the whole
// image (a few hundred bytes can declare a quarter of a billion pixels):
// reading stops there, unless damaged pictures are accepted. Extraneous
// bytes between segments and the like lose nothing of the picture and are
// let through, as viewers do.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
        if (!LetThrough(cinfo, "the file is truncated"))
            Stop(cinfo, "the file is truncated");
        break;
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
        if (!LetThrough(cinfo, nullptr))
            Stop(cinfo, nullptr);
        break;
    default:
        break;
    }
}

void OnProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans)
        Stop(cinfo, "too many scans");
}

} // namespace

void AcceptDamagedJpegs(bool on)
{
    g_acceptDamaged = on;
}

std::string TakeJpegDamage()
{
    return std::exchange(t_damage, std::string());
}

jpeg_error_mgr* TJpegError::Install()
{
    jpeg_std_error(&Manager);
    Manager.error_exit = [](j_common_ptr cinfo) { Stop(cinfo, nullptr); };
    Manager.emit_message = OnMessage;
    Manager.output_message = [](j_common_ptr) {};
    Message[0] = '\0';
    return &Manager;
}

TJpegSession::~TJpegSession()
{
    if (Made)
        jpeg_destroy_decompress(&Info);
}

bool OpenJpeg(TJpegSession& s, std::span<const uint8_t> file)
{
    s.Info.err = s.Error.Install();
    if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8) {
        std::snprintf(s.Error.Message, sizeof s.Error.Message, "not a JPEG file");
        return false;
    }
    if (setjmp(s.Error.Jump))
        return false;
    jpeg_create_decompress(&s.Info);
    s.Made = true;
    s.Progress.progress_monitor = OnProgress;
    s.Info.progress = &s.Progress;
    jpeg_mem_src(&s.Info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&s.Info, TRUE);
    return true;
}

void CheckJpegSize(const TJpegSession& s, size_t fileSize)
{
    imageformats::CheckImageSize(s.Info.image_width, s.Info.image_height);
    // Huffman coding spends at least one bit on every block of every
    // component; a file with fewer bits cannot hold the size it declares
    // (the library would decode it anyway, from made-up data, at full size).
    if (s.Info.arith_code)
        return;
    uint64_t blocks = 0;
    for (int c = 0; c < s.Info.num_components; ++c)
        blocks += uint64_t { s.Info.comp_info[c].width_in_blocks } * s.Info.comp_info[c].height_in_blocks;
    if (blocks > uint64_t { fileSize } * 8)
        imageformats::Fail(kKind, "the file is too short for the size it declares");
}

void FailJpeg(const TJpegSession& s)
{
    imageformats::Fail(kKind, s.Error.Message);
}
