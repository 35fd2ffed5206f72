#include "platform/core/AtomicFile.h"

#include "platform/core/FileIo.h"
#include "platform/core/SysUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EFileExists::EFileExists(const std::string& fileName)
    : EFCreateError("\"" + fileName + "\" exists; use --force to replace it")
    , FileName(fileName)
{
}

namespace
{

[[noreturn]] void Fail(const std::string& fileName, const char* reason)
{
    throw EFCreateError(Format(msg::CannotCreateFile, fileName.c_str(), reason));
}

[[noreturn]] void Fail(const std::string& fileName, int error)
{
    Fail(fileName, std::strerror(error));
}

// The mask, read where no other thread can see it change: umask() itself
// sets it while reading it.
mode_t ReadUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t Umask()
{
    static const mode_t mask = ReadUmask();
    return mask;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Where a chain of the user's own links ends, when it ends at a file that
// exists; otherwise the name itself. A link of someone else's, anywhere in
// the chain, or one to nothing, is not followed: the name is then a link
// that the rules for names deal with.
std::string FollowOwnLinks(const std::string& fileName)
{
    std::string path = fileName;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {
        };
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (link.st_uid != ::geteuid() || n <= 0)
            return fileName;
        std::string next(target, static_cast<size_t>(n));
        next = next.front() == '/' ? next : FolderOf(path) + "/" + next;
        struct stat end {
        };
        if (::stat(next.c_str(), &end) != 0)
            return fileName;
        path = next;
    }
    Fail(fileName, ELOOP);
}

class TFd
{
public:
    explicit TFd(int fd = -1)
        : fd_(fd)
    {
    }
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::string RandomSuffix()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

} // namespace

// The new contents before they have the file's name. Without a name
// (O_TMPFILE) a crash leaves nothing behind; with a hidden name, the
// destructor removes it on every way out but a crash.
class TNewFile
{
public:
    TNewFile(const std::string& fileName, const std::string& target)
        : fileName_(fileName)
        , base_(BaseOf(target))
    {
        const std::string folder = FolderOf(target);
        folder_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder_.Get() < 0)
            folder_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder_.Get() < 0)
            Fail(fileName_, errno);
        fd_.Reset(::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_.Get() >= 0)
            return;
        // Only a file system without nameless files gets a named one; any
        // other failure (no space, no inodes, no permission) is final.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            Fail(fileName_, errno);
        for (int attempt = 0; attempt < 100 && fd_.Get() < 0; ++attempt) {
            tempName_ = "." + base_ + ".vellumstamp-" + RandomSuffix();
            fd_.Reset(::openat(
                folder_.Get(), tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_.Get() < 0 && errno != EEXIST) {
                tempName_.clear();
                Fail(fileName_, errno);
            }
        }
        if (fd_.Get() < 0) {
            tempName_.clear();
            Fail(fileName_, EEXIST);
        }
    }
    ~TNewFile()
    {
        if (!tempName_.empty())
            ::unlinkat(folder_.Get(), tempName_.c_str(), 0);
    }
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    int Fd() const { return fd_.Get(); }

    void Write(std::span<const uint8_t> bytes)
    {
        if (const TIoResult r = WriteFully(fd_.Get(), bytes.data(), bytes.size()); !r.Complete(bytes.size()))
            FailWrite(r.error);
    }

    // On the disk before it takes the name: otherwise a crash could
    // leave neither the old contents nor the new.
    void Flush()
    {
        if (::fsync(fd_.Get()) != 0)
            FailWrite(errno);
    }

    // Gives the file its name; refuses (EFileExists) when the name is taken
    // and replace is false.
    void Place(bool replace)
    {
        if (tempName_.empty() && !replace) {
            if (!LinkAs(base_)) {
                if (errno == EEXIST)
                    throw EFileExists(fileName_);
                Fail(fileName_, errno);
            }
        } else if (tempName_.empty()) {
            // A nameless file cannot be renamed over another: it gets a
            // hidden name for the moment between the link and the rename.
            for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
                const std::string name = "." + base_ + ".vellumstamp-" + RandomSuffix();
                if (LinkAs(name))
                    tempName_ = name;
                else if (errno != EEXIST)
                    Fail(fileName_, errno);
            }
            if (tempName_.empty())
                Fail(fileName_, EEXIST);
            Rename(replace);
        } else {
            Rename(replace);
        }
        // The new name itself must reach the disk too.
        ::fsync(folder_.Get());
    }

private:
    [[noreturn]] void FailWrite(int error) const
    {
        throw EWriteError(Format("Cannot write file \"%s\". %s", fileName_.c_str(), std::strerror(error)));
    }

    bool LinkAs(const std::string& name)
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
        return ::linkat(AT_FDCWD, self.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    void Rename(bool replace)
    {
        if (replace) {
            if (::renameat(folder_.Get(), tempName_.c_str(), folder_.Get(), base_.c_str()) != 0)
                Fail(fileName_, errno);
            tempName_.clear();
            return;
        }
        // Refuses atomically when the name appeared meanwhile.
        if (::renameat2(folder_.Get(), tempName_.c_str(), folder_.Get(), base_.c_str(), RENAME_NOREPLACE)
            == 0) {
            tempName_.clear();
            return;
        }
        if (errno == EEXIST)
            throw EFileExists(fileName_);
        if (errno != EINVAL && errno != ENOSYS)
            Fail(fileName_, errno);
        // No no-replace rename here: a link fails when the name exists, and
        // the temporary name then goes with the destructor.
        if (::linkat(folder_.Get(), tempName_.c_str(), folder_.Get(), base_.c_str(), 0) != 0) {
            if (errno == EEXIST)
                throw EFileExists(fileName_);
            Fail(fileName_, errno);
        }
    }

    std::string fileName_;
    std::string base_;
    TFd folder_;
    TFd fd_;
    std::string tempName_; // empty while the file has no name of its own
};

void CaptureUmask()
{
    (void)Umask();
}

TAtomicFile::TAtomicFile(const std::string& fileName, TReplace replace, TLinks links)
    : replace_(replace)
{
    const std::string target = links == TLinks::FollowOwn ? FollowOwnLinks(fileName) : fileName;
    struct stat old {
    };
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists) {
        if (replace == TReplace::Never)
            throw EFileExists(fileName);
        if (S_ISDIR(old.st_mode))
            Fail(fileName, EISDIR);
        // Replacing the link itself would leave the file it stands for as it was.
        if (S_ISLNK(old.st_mode) && replace == TReplace::IfWritable)
            Fail(fileName, "It is a symbolic link.");
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
            Fail(fileName, "It is not a regular file.");
        // A file without any write permission is read-only for everyone,
        // the superuser too.
        if (replace == TReplace::IfWritable
            && ((old.st_mode & 0222) == 0
                || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)) {
            const int error = (old.st_mode & 0222) == 0 ? EACCES : errno;
            throw EFileReadOnly(Format(msg::CannotCreateFile, fileName.c_str(), std::strerror(error)));
        }
    }
    // A replaced link passes on nothing: its owner and mode are not a file's.
    const bool inherits = exists && S_ISREG(old.st_mode);

    file_ = std::make_unique<TNewFile>(fileName, target);
    if (inherits && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // The owner is kept where the system lets us (the superuser, or
        // the owner keeping a group of theirs); otherwise at least the group.
        if (::fchown(file_->Fd(), old.st_uid, old.st_gid) != 0)
            (void)!::fchown(file_->Fd(), static_cast<uid_t>(-1), old.st_gid);
    }
    // After the owner: changing it clears the set-user-ID bits.
    const mode_t mode = inherits ? (old.st_mode & 07777) : (0666 & ~Umask());
    if (::fchmod(file_->Fd(), mode) != 0)
        Fail(fileName, errno);
    replaced_
        = TReplaced { target, inherits && old.st_nlink > 1 ? static_cast<unsigned>(old.st_nlink - 1) : 0u };
}

TAtomicFile::~TAtomicFile() = default;

void TAtomicFile::Write(std::span<const uint8_t> bytes)
{
    file_->Write(bytes);
}

int TAtomicFile::Descriptor() const
{
    return file_->Fd();
}

TReplaced TAtomicFile::Commit()
{
    file_->Flush();
    file_->Place(replace_ != TReplace::Never);
    return replaced_;
}

TReplaced WriteFileAtomically(
    const std::string& fileName, std::span<const uint8_t> bytes, TReplace replace, TLinks links)
{
    TAtomicFile file(fileName, replace, links);
    file.Write(bytes);
    return file.Commit();
}
