#include "persist/persistit.h"

#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kBlockSize100k = 5;
constexpr int64_t kReadPiece = 4096;

std::string fullPath(const std::string& fileName)
{
    std::error_code ec;
    const fs::path path = fs::absolute(fileName, ec);
    return ec ? fileName : path.lexically_normal().string();
}

[[noreturn]] void cannotCreate(const std::string& path, int error)
{
    throw EFCreateError(Format(msg::CannotCreateFile, path.c_str(), std::strerror(error)));
}

// The new file, written beside the one it replaces and renamed over it once
// complete. Until then it is removed on every way out.
class TempFile {
public:
    // path names the file in messages; target is where it really goes (path
    // itself, or the file a symbolic link at path points to).
    TempFile(const std::string& path, const std::string& target) : path_(path), target_(target)
    {
        struct stat old {};
        const bool replacing = ::stat(target.c_str(), &old) == 0;
        // A file the user made read-only, or a folder, is not replaced.
        if (replacing && S_ISDIR(old.st_mode))
            cannotCreate(path_, EISDIR);
        if (replacing && ::access(target.c_str(), W_OK) != 0)
            cannotCreate(path_, errno);

        const fs::path dir = fs::path(target).parent_path();
        const std::string base = fs::path(target).filename().string();
        std::random_device seed;
        std::mt19937 rng(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name =
                (dir / ("." + base + "." + IntToHex(rng() & 0xFFFFFF, 6) + ".tmp")).string();
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                cannotCreate(path_, errno);
            }
            // The replacement keeps the permissions of the file it replaces.
            if (replacing)
                ::fchmod(fd, old.st_mode & 07777);
            ::close(fd);
            name_ = name;
            return;
        }
        cannotCreate(path_, EEXIST);
    }
    ~TempFile()
    {
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Name() const { return name_; }

    void Commit()
    {
        if (::rename(name_.c_str(), target_.c_str()) != 0)
            cannotCreate(path_, errno);
        name_.clear();
        // Make the rename itself durable; a failure here loses nothing.
        const int dir = ::open(fs::path(target_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    std::string path_;
    std::string target_;
    std::string name_;
};

} // namespace

void CompressStream(TStream& source, TStream& dest)
{
    source.SetPosition(0);
    TBZCompressionStream bz(kBlockSize100k, dest);
    bz.CopyFrom(source, 0);
    bz.Finish();
}

void DecompressStream(TStream& dest, TStream& source, int64_t maxBytes)
{
    source.SetPosition(0);
    TBZDecompressionStream bz(source);
    char buffer[kReadPiece];
    int64_t total = 0;
    for (;;) {
        const int64_t n = bz.Read(buffer, kReadPiece);
        if (n == 0)
            break;
        // A few hundred bytes of bzip2 can claim gigabytes: stop at the bound.
        total += n;
        if (total > maxBytes)
            throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
        dest.WriteBuffer(buffer, n);
    }
}

Tpersistit::Tpersistit(std::string fileName, TComponent& panel)
    : fileName_(std::move(fileName)), panel_(panel)
{
}

void Tpersistit::SavePanel()
{
    const std::string path = fullPath(fileName_);
    std::error_code ec;
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec)
        target = path;

    TempFile temp(path, target.string());
    {
        TFileStream file(temp.Name(), fmCreate);
        TMemoryStream memory;
        WriteComponent(memory, panel_);
        memory.SetPosition(0);
        CompressStream(memory, file);
        file.Flush();
    }
    temp.Commit();
}

void Tpersistit::LoadPanel()
{
    const std::string path = fullPath(fileName_);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;

    panel_.DestroyComponents();

    // Others may read the file meanwhile, but not write it.
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    uint8_t head[3] = {0, 0, 0};
    const int64_t got = file.Read(head, 3);
    file.SetPosition(0);

    if (got == 3 && std::memcmp(head, "BZh", 3) == 0) {
        TMemoryStream stream;
        DecompressStream(stream, file);
        stream.SetPosition(0);
        ReadComponent(stream, panel_);
    } else {
        if (file.Size() > kMaxWatermarkStreamBytes)
            throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
        ReadComponent(file, panel_);
    }
}
