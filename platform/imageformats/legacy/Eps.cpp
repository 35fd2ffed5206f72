// Encapsulated PostScript (.eps).
//
// A DOS EPS file starts with C5 D0 D3 C6 and six little-endian words: the
// offset and length of the PostScript, of a WMF preview and of a TIFF
// preview. The PostScript is rendered by Ghostscript, an optional program;
// a preview stands in when Ghostscript is missing (it is only a thumbnail,
// often smaller or with fewer colours). Ghostscript is run directly (no
// shell) with -dSAFER, cropped to the bounding box at 72 dpi without
// anti-aliasing (blended edges would defeat the watermark's key colour), the
// PostScript written to its standard input and the PPM image read from its
// standard output. It runs boxed: a private empty temporary folder (which
// -dSAFER leaves open to PostScript), an address-space and a time limit.
//
// Traps: offsets and lengths of the header; PostScript that prints to
// standard output (sent to standard error instead); a Ghostscript that
// hangs, floods the pipe or fails half way (partial pages are errors, not
// pictures); the output's declared size; a file cut short between two
// complete statements, which still renders (its DSC sections do not close).
#include "platform/core/ByteReader.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Encapsulated PostScript file";
const char* const kNeedsGhostscript
    = "Encapsulated PostScript without a preview needs Ghostscript (gs) to be read";

// Ghostscript's own failures are not faults of the file and say so in their own words.
[[noreturn]] void refuse(const std::string& message)
{
    throw EInvalidGraphic(message);
}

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

// The header of a binary PPM (P6, maxval 255).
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
        refuse("Ghostscript gave no image");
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
            refuse("Ghostscript gave no image");
        int64_t n = 0;
        while (i < d.size() && std::isdigit(d[i])) {
            n = n * 10 + (d[i] - '0');
            if (n > 1000000)
                refuse("Ghostscript gave no image");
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

constexpr const char* kFolderPrefix = "vellumstamp-gs-";

// When a process started (field 22 of its stat line), which tells it from a
// later one given the same number; empty when there is no such process.
std::string processStart(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')'); // the command name may hold spaces
    if (name == std::string::npos)
        return {};
    std::istringstream fields(line.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return {};
    return field;
}

// Removes the folders of ours that a killed or crashed run left: named for
// a process that is gone. Another live run's folder is never touched.
void removeLeftFolders(const std::string& base)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        int pid = 0;
        char start[32] = {};
        if (name.rfind(kFolderPrefix, 0) != 0
            || std::sscanf(name.c_str() + std::strlen(kFolderPrefix), "%d-%31[0-9]-", &pid, start) != 2
            || pid <= 0)
            continue;
        struct stat st {
        };
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || processStart(pid) == start)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

// A private, empty folder for Ghostscript's temporary files: -dSAFER still
// lets PostScript read, write and delete files in the temporary folder, so
// that folder must hold nothing but what the job itself puts there. Its
// name carries this process's number and start time, so a later run can
// clear it away if this one is killed before it does.
class PrivateFolder
{
public:
    PrivateFolder()
    {
        const char* base = std::getenv("TMPDIR");
        const std::string folder = base && *base == '/' ? base : P_tmpdir;
        removeLeftFolders(folder);
        std::string pattern = folder + "/" + kFolderPrefix + std::to_string(::getpid()) + "-"
            + processStart(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            refuse(kNeedsGhostscript);
        path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The program's full path (searched on PATH), found before the fork; empty
// when there is no such program.
std::string findProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        const std::string full = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(full.c_str(), X_OK) == 0)
            return full;
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

// The environment Ghostscript gets: ours, with the temporary folder
// variables pointing into the private folder and without GS_OPTIONS, which
// could switch -dSAFER off again.
std::vector<std::string> boxedEnvironment(const std::string& folder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name != "TMPDIR" && name != "TEMP" && name != "TMP" && name != "GS_OPTIONS")
            env.emplace_back(entry);
    }
    for (const char* name : { "TMPDIR=", "TEMP=", "TMP=" })
        env.push_back(name + folder);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts Ghostscript in its box: standard input, output and error on the
// given descriptors, the private folder as its working and temporary folder,
// an address-space limit. It runs in a process group of its own, which is
// killed whole, and dies with the thread that started it, which waits for
// it: a killed or crashed parent leaves no Ghostscript running on. Only
// async-signal-safe calls run in the child.
pid_t startGhostscript(const std::string& path, const PrivateFolder& folder, int in, int out, int err)
{
    const EpsSettings& settings = GhostscriptSettings();
    std::vector<std::string> args = { settings.program, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
        "-sDEVICE=ppmraw", "-r72", "-sstdout=%stderr", "-sOutputFile=-", "-" };
    std::vector<std::string> env = boxedEnvironment(folder.Path());
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    const rlimit memory { settings.memoryBytes, settings.memoryBytes };
    const rlimit noCore { 0, 0 };
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid > 0)
        ::setpgid(pid, pid); // as the child does, so that neither waits on the other
    if (pid != 0)
        return pid;
    // The parent may have died before the signal was asked for.
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.Path().c_str()) != 0
        || ::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0)
        ::_exit(127);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

// What Ghostscript said went wrong: its "Error: ..." line, or its last line.
std::string ghostscriptFault(const std::string& errors)
{
    const size_t at = errors.find("Error: ");
    size_t begin = at;
    if (at == std::string::npos) {
        const size_t end = errors.find_last_not_of("\n\r ");
        if (end == std::string::npos)
            return {};
        begin = errors.find_last_of('\n', end);
        begin = begin == std::string::npos ? 0 : begin + 1;
    }
    std::string line = errors.substr(begin, errors.find('\n', begin) - begin);
    if (line.size() > 200)
        line.resize(200);
    return line;
}

// Fills a raster from PPM rows as they arrive, so the picture is held once.
class PpmSink
{
public:
    // Takes the bytes of Ghostscript's output; true once the first page is whole.
    bool Take(const uint8_t* data, size_t size)
    {
        if (!raster_) {
            head_.insert(head_.end(), data, data + size);
            if (!parsePpmHeader(head_, header_))
                return false;
            if (header_.maxval != 255)
                refuse("Ghostscript gave no image");
            raster_.emplace(header_.width, header_.height, pf24bit);
            rowBytes_ = static_cast<size_t>(header_.width) * 3;
            row_.reserve(rowBytes_);
            const std::vector<uint8_t> rest(
                head_.begin() + static_cast<ptrdiff_t>(header_.length), head_.end());
            head_.clear();
            return Take(rest.data(), rest.size());
        }
        while (size > 0 && y_ < raster_->Height()) {
            const size_t n = std::min(size, rowBytes_ - row_.size());
            row_.insert(row_.end(), data, data + n);
            data += n;
            size -= n;
            if (row_.size() == rowBytes_) {
                uint8_t* d = raster_->Row(y_++);
                for (size_t x = 0; x < rowBytes_; x += 3) {
                    d[x] = row_[x + 2];
                    d[x + 1] = row_[x + 1];
                    d[x + 2] = row_[x];
                }
                row_.clear();
            }
        }
        return Complete();
    }
    bool Complete() const { return raster_ && y_ == raster_->Height(); }
    TBitmap Take() { return raster_->Finish(); }

private:
    std::vector<uint8_t> head_;
    PpmHeader header_;
    std::optional<BitmapRows> raster_;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> row_;
    int y_ = 0;
};

// Runs Ghostscript on the PostScript and returns its first page. Whatever
// it cannot render whole, with a clean exit and no error, is an error.
TBitmap renderPostScript(std::span<const uint8_t> postscript)
{
    const EpsSettings& settings = GhostscriptSettings();
    const std::string path = findProgram(settings.program);
    if (path.empty())
        refuse(kNeedsGhostscript);
    PrivateFolder folder;
    int in[2], out[2], err[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        refuse(kNeedsGhostscript);
    Fd inParent(in[0]), inChild(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0)
        refuse(kNeedsGhostscript);
    Fd outParent(out[0]), outChild(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0)
        refuse(kNeedsGhostscript);
    Fd errParent(err[0]), errChild(err[1]);

    const pid_t pid = startGhostscript(path, folder, inChild.get(), outChild.get(), errChild.get());
    if (pid < 0)
        refuse(kNeedsGhostscript);
    inChild.reset();
    outChild.reset();
    errChild.reset();

    // From here on the child is ours to end and reap, whatever happens.
    struct Reaper {
        pid_t pid;
        bool done = false;
        ~Reaper()
        {
            if (!done) {
                ::kill(-pid, SIGKILL); // with anything it started
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper { pid };

    ::fcntl(inParent.get(), F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeoutMs);
    auto timeLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            refuse("Ghostscript took too long to render the PostScript");
        return static_cast<int>(left.count());
    };
    PpmSink image;
    std::string errors;
    size_t written = 0;
    uint8_t buffer[65536];
    while (outParent.get() >= 0 || errParent.get() >= 0) {
        pollfd fds[3] = { { outParent.get(), POLLIN, 0 }, { errParent.get(), POLLIN, 0 },
            { inParent.get(), POLLOUT, 0 } };
        if (::poll(fds, 3, timeLeft()) < 0) {
            if (errno == EINTR)
                continue;
            refuse("Ghostscript could not be run");
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::send(inParent.get(), postscript.data() + written, postscript.size() - written,
                MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == postscript.size())
                inParent.reset(); // end of input (or Ghostscript stopped reading)
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Fd& fd = i == 0 ? outParent : errParent;
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fd.reset();
            } else if (i == 1) {
                errors.append(reinterpret_cast<const char*>(buffer),
                    std::min(static_cast<size_t>(n),
                        size_t { 65536 } - std::min(errors.size(), size_t { 65536 })));
            } else if (!image.Complete()) {
                image.Take(buffer, static_cast<size_t>(n)); // later pages are read and dropped
            }
        }
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            reaper.done = true; // reaped elsewhere: its exit status is unknown
            refuse("Ghostscript could not be run");
        }
        ::poll(nullptr, 0, std::min(timeLeft(), 10));
    }
    reaper.done = true;

    std::string fault = ghostscriptFault(errors);
    if (WIFSIGNALED(status))
        fault = WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT
            ? "it ran out of memory or crashed"
            : "it was stopped by a signal";
    else if (WEXITSTATUS(status) == 127 && errors.empty())
        refuse(kNeedsGhostscript);
    const bool clean
        = WIFEXITED(status) && WEXITSTATUS(status) == 0 && errors.find("Error: ") == std::string::npos;
    if (!clean || !image.Complete())
        refuse(
            "Ghostscript could not render the PostScript" + (fault.empty() ? std::string() : ": " + fault));
    return image.Take();
}

// A DSC file that opens a section and never closes it, or promises a
// trailer it lacks, was cut short even when what is left still renders.
void checkStructure(std::span<const uint8_t> postscript)
{
    const std::string_view text(reinterpret_cast<const char*>(postscript.data()), postscript.size());
    if (text.rfind("%!PS-Adobe-", 0) != 0)
        return;
    auto count = [&](std::string_view what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
            n += at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
        return n;
    };
    for (const auto& [begin, end] :
        { std::pair { "%%BeginProlog", "%%EndProlog" }, std::pair { "%%BeginSetup", "%%EndSetup" },
            std::pair { "%%BeginDocument", "%%EndDocument" }, std::pair { "%%BeginData", "%%EndData" },
            std::pair { "%%BeginBinary", "%%EndBinary" }, std::pair { "%%BeginResource", "%%EndResource" },
            std::pair { "%%BeginFont", "%%EndFont" }, std::pair { "%%BeginPageSetup", "%%EndPageSetup" } }) {
        if (count(begin) > count(end))
            FailTruncated(kKind);
    }
    const bool trailerPromised = text.find("%%BoundingBox: (atend)") != std::string_view::npos
        || text.find("%%BoundingBox:(atend)") != std::string_view::npos;
    if (trailerPromised && count("%%Trailer") == 0)
        FailTruncated(kKind);
}

bool isPostScript(std::span<const uint8_t> data)
{
    return data.size() >= 4 && std::memcmp(data.data(), "%!PS", 4) == 0;
}

// Without a bounding box the picture's size is unknown: Ghostscript would
// render a blank default page, a picture of nothing.
void checkBoundingBox(std::span<const uint8_t> postscript)
{
    const std::string_view text(reinterpret_cast<const char*>(postscript.data()), postscript.size());
    for (size_t at = text.find("%%BoundingBox:"); at != std::string_view::npos;
         at = text.find("%%BoundingBox:", at + 1))
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
            return;
    Fail(kKind, "the file has no %%BoundingBox comment, so the picture's size is unknown");
}

// PostScript checked before Ghostscript renders it.
TBitmap renderChecked(std::span<const uint8_t> postscript)
{
    checkStructure(postscript);
    checkBoundingBox(postscript);
    return renderPostScript(postscript);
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
        ByteReader in(data, Truncated(kKind));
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
                Fail(kKind, "the PostScript section is not PostScript");
            return renderChecked(postscript);
        }
        // The preview is only a thumbnail of the picture: Ghostscript's
        // rendering when it is there, the preview when it is not. PostScript
        // it cannot render is damaged, and the thumbnail would hide that.
        if (isPostScript(postscript) && !findProgram(GhostscriptSettings().program).empty())
            return renderChecked(postscript);
        return preview();
    }
    if (!isPostScript(data))
        Fail(kKind, "no PostScript signature");
    return renderChecked(data);
}
