#include "cli/OutputFile.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

mode_t g_umask = 022;

std::string Reason(int error)
{
    return std::strerror(error);
}

[[noreturn]] void Fail(const std::string& fileName, int error)
{
    throw EFCreateError(Format(msg::CannotCreateFile, fileName.c_str(), Reason(error).c_str()));
}

// Closes and removes the temporary file unless it was put in place.
class TempFile
{
public:
    explicit TempFile(const std::string& target)
    {
        const std::filesystem::path path(target);
        std::filesystem::path folder = path.parent_path();
        if (folder.empty())
            folder = ".";
        name_ = (folder / ("." + path.filename().string() + ".vellumstamp-XXXXXX")).string();
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0)
            Fail(target, errno);
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!placed_)
            ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    int Close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void Placed() { placed_ = true; }

private:
    std::string name_;
    int fd_ = -1;
    bool placed_ = false;
};

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void CaptureUmask()
{
    g_umask = ::umask(0);
    ::umask(g_umask);
}

void WriteFileAtomically(const std::string& fileName, std::span<const uint8_t> bytes, TReplace replace)
{
    struct stat existing {
    };
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;
    if (exists && replace == TReplace::Never)
        throw EFileExists(fileName);
    if (exists && !S_ISREG(existing.st_mode))
        throw EFCreateError(Format(msg::CannotCreateFile, fileName.c_str(), "It is not a regular file."));

    TempFile temp(fileName);
    // mkstemp makes the file private; give it what a new file gets, or what
    // the file it replaces had.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~g_umask);
    if (::fchmod(temp.Fd(), mode) != 0 || !WriteAll(temp.Fd(), bytes))
        Fail(fileName, errno);
    // Only a file being replaced needs to be on the disk before the rename:
    // otherwise a crash could leave neither the old nor the new contents.
    if (exists && ::fsync(temp.Fd()) != 0)
        Fail(fileName, errno);
    if (temp.Close() != 0)
        Fail(fileName, errno);

    if (replace == TReplace::Never) {
        // Refuses atomically when the name appeared meanwhile.
        if (::renameat2(AT_FDCWD, temp.Name().c_str(), AT_FDCWD, fileName.c_str(), RENAME_NOREPLACE) == 0) {
            temp.Placed();
            return;
        }
        if (errno == EEXIST)
            throw EFileExists(fileName);
        if (errno != EINVAL && errno != ENOSYS)
            Fail(fileName, errno);
        // A file system without the no-replace rename: a link fails when the
        // name exists; the temporary name then goes with the destructor.
        if (::link(temp.Name().c_str(), fileName.c_str()) != 0) {
            if (errno == EEXIST)
                throw EFileExists(fileName);
            Fail(fileName, errno);
        }
        return;
    }
    if (::rename(temp.Name().c_str(), fileName.c_str()) != 0)
        Fail(fileName, errno);
    temp.Placed();
}
