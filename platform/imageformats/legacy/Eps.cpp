// Encapsulated PostScript (.eps).
//
// A DOS EPS file starts with C5 D0 D3 C6 and six little-endian words: the
// offset and length of the PostScript, of a WMF preview and of a TIFF
// preview. The PostScript is rendered by Ghostscript, an optional program;
// a preview stands in when Ghostscript is missing or fails (it is only a
// thumbnail, often smaller or with fewer colours). Ghostscript is run directly
// (no shell) with -dSAFER, cropped to the bounding box at 72 dpi without
// anti-aliasing (blended edges would defeat the watermark's key colour), the
// PostScript written to its standard input and the PPM image read from its
// standard output, within a time limit.
//
// Traps: offsets and lengths of the header; PostScript that prints to
// standard output (sent to standard error instead); a Ghostscript that
// hangs or floods the pipe; the output's declared size.
#include "platform/core/ByteReader.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "platform/imageformats/legacy/Raster.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace legacy;

namespace {

const char* const kNeedsGhostscript
    = "Encapsulated PostScript without a preview needs Ghostscript (gs) to be read";

class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The image of a binary PPM (P6, maxval 255), or nothing while incomplete.
struct PpmHeader {
    int64_t width = 0, height = 0, maxval = 0;
    size_t length = 0; // bytes of header
};

// Parses "P6 w h maxval" with comments; false while more bytes are needed.
bool parsePpmHeader(const std::vector<uint8_t>& d, PpmHeader& h)
{
    if (d.size() < 2)
        return false;
    if (d[0] != 'P' || d[1] != '6')
        Fail("Ghostscript gave no image");
    size_t i = 2;
    int64_t values[3] = {};
    for (int v = 0; v < 3; ++v) {
        for (;;) { // white space and comments
            if (i >= d.size())
                return false;
            if (d[i] == '#') {
                while (i < d.size() && d[i] != '\n')
                    ++i;
            } else if (std::isspace(d[i])) {
                ++i;
            } else {
                break;
            }
        }
        if (!std::isdigit(d[i]))
            Fail("Ghostscript gave no image");
        int64_t n = 0;
        while (i < d.size() && std::isdigit(d[i])) {
            n = n * 10 + (d[i] - '0');
            if (n > 1000000)
                Fail("Ghostscript gave no image");
            ++i;
        }
        if (i >= d.size())
            return false;
        values[v] = n;
    }
    ++i; // the single white space before the pixels
    h = { values[0], values[1], values[2], i };
    return true;
}

// Runs Ghostscript on the PostScript and returns its PPM output.
std::vector<uint8_t> runGhostscript(std::span<const uint8_t> postscript)
{
    const EpsSettings& settings = GhostscriptSettings();
    int in[2], out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        Fail(kNeedsGhostscript);
    Fd inParent(in[0]), inChild(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0)
        Fail(kNeedsGhostscript);
    Fd outParent(out[0]), outChild(out[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inChild.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outChild.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = { settings.program.c_str(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
        "-sDEVICE=ppmraw", "-r72", "-sstdout=%stderr", "-sOutputFile=-", "-", nullptr };
    pid_t pid = -1;
    const int rc
        = posix_spawnp(&pid, settings.program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    inChild.reset();
    outChild.reset();
    if (rc != 0)
        Fail(kNeedsGhostscript);

    // From here on the child is ours to end and reap, whatever happens.
    struct Reaper {
        pid_t pid;
        bool done = false;
        ~Reaper()
        {
            if (!done) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper { pid };

    fcntl(inParent.get(), F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeoutMs);
    std::vector<uint8_t> output;
    size_t written = 0;
    PpmHeader header;
    bool haveHeader = false;
    size_t wanted = SIZE_MAX;
    uint8_t buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            Fail("Ghostscript took too long to render the PostScript");
        pollfd fds[2] = { { outParent.get(), POLLIN, 0 }, { inParent.get(), POLLOUT, 0 } };
        const nfds_t count = inParent.get() >= 0 ? 2 : 1;
        if (poll(fds, count, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            Fail("Ghostscript could not be run");
        }
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::send(inParent.get(), postscript.data() + written, postscript.size() - written,
                MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == postscript.size())
                inParent.reset(); // end of input (or Ghostscript stopped reading)
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(outParent.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output.insert(output.end(), buffer, buffer + n);
            if (!haveHeader && parsePpmHeader(output, header)) {
                haveHeader = true;
                if (header.maxval != 255)
                    Fail("Ghostscript gave no image");
                CheckBitmapSize(header.width, header.height);
                wanted = header.length + static_cast<size_t>(header.width * header.height * 3);
            }
            if (output.size() >= wanted)
                break; // the first page is whole; anything after it is not needed
        }
    }
    if (!haveHeader || output.size() < wanted)
        Fail("Ghostscript could not render the PostScript");
    output.resize(wanted);
    return output;
}

TBitmap renderPostScript(std::span<const uint8_t> postscript)
{
    const std::vector<uint8_t> ppm = runGhostscript(postscript);
    PpmHeader h;
    parsePpmHeader(ppm, h);
    Raster out(h.width, h.height, pf24bit);
    const size_t rowBytes = static_cast<size_t>(h.width) * 3;
    for (int y = 0; y < out.Height(); ++y) {
        const uint8_t* s = ppm.data() + h.length + static_cast<size_t>(y) * rowBytes;
        uint8_t* d = out.Row(y);
        for (size_t x = 0; x < rowBytes; x += 3) {
            d[x] = s[x + 2];
            d[x + 1] = s[x + 1];
            d[x + 2] = s[x];
        }
    }
    return out.Take();
}

bool isPostScript(std::span<const uint8_t> data)
{
    return data.size() >= 4 && std::memcmp(data.data(), "%!PS", 4) == 0;
}

} // namespace

EpsSettings& GhostscriptSettings()
{
    static EpsSettings settings;
    return settings;
}

TBitmap DecodeEps(std::span<const uint8_t> data)
{
    if (data.size() >= 30 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6) {
        ByteReader in(data, "Encapsulated PostScript file is truncated");
        in.Skip(4);
        const uint32_t psOffset = in.U32LE(), psLength = in.U32LE();
        const uint32_t wmfOffset = in.U32LE(), wmfLength = in.U32LE();
        const uint32_t tiffOffset = in.U32LE(), tiffLength = in.U32LE();
        auto section = [&](uint32_t offset, uint32_t length) {
            in.Seek(offset);
            return in.Take(length);
        };
        const auto postscript = section(psOffset, psLength);
        const bool hasPreview = tiffLength > 0 || wmfLength > 0;
        auto preview = [&]() -> TBitmap {
            if (tiffLength > 0)
                return DecodeTiffPreview(section(tiffOffset, tiffLength));
            TMetafile metafile;
            const auto wmf = section(wmfOffset, wmfLength);
            metafile.data.assign(wmf.begin(), wmf.end());
            ParseMetafile(metafile);
            return RenderMetafile(metafile, metafile.Width(), metafile.Height());
        };
        if (hasPreview && GhostscriptSettings().preferPreview)
            return preview();
        if (!hasPreview) {
            if (!isPostScript(postscript))
                Fail("Encapsulated PostScript file is not valid");
            return renderPostScript(postscript);
        }
        // The preview is only a thumbnail of the picture: Ghostscript's
        // rendering when it can, the preview when it cannot.
        if (isPostScript(postscript)) {
            try {
                return renderPostScript(postscript);
            } catch (const Exception&) {
            }
        }
        return preview();
    }
    if (!isPostScript(data))
        Fail("Not an Encapsulated PostScript file");
    return renderPostScript(data);
}
