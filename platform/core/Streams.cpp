/*
 * Builds the shared stream operations on the virtual Read, Write and Seek, and supplies the
 * memory, file and forward-only streams. The virtual calls report a short transfer by their count,
 * while ReadBuffer and WriteBuffer turn it into an exception, which copying and whole-file loading
 * rely on. A file stream owns its descriptor from a successful open until its destructor closes
 * it.
 */
#include "platform/core/Streams.h"

#include "platform/core/Exception.h"
#include "platform/core/FileIo.h"
#include "platform/core/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Measures by seeking to the end and back, so the position is kept. On a TForwardReader that does
// not override it, the seek to the end raises EReadError.
int64_t TStream::Size()
{
    const int64_t here = Seek(0, TSeekOrigin::soCurrent);
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(msg::StreamRead);
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(msg::StreamWrite);
}

// Moves at most 61440 bytes at a time: 100000 bytes go as 61440 and then 38560. A count of 0
// rewinds the source first and so needs one that can seek; an empty source then copies nothing and
// returns 0.
int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 61440)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || position_ >= Size())
        return 0;
    const int64_t n = std::min(count, Size() - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Seek may have left the position past the end. With 4 bytes held and the position at 6,
    // writing 3 grows the data to 9, and resize fills bytes 4 and 5 with zeros.
    const int64_t end = position_ + count;
    try {
        if (end > Size())
            data_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
    } catch (const std::length_error&) {
        throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    // Moved only after the growth has succeeded, so a write that runs out of memory leaves the
    // position where it was.
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning:
        position_ = offset;
        break;
    case TSeekOrigin::soCurrent:
        position_ += offset;
        break;
    case TSeekOrigin::soEnd:
        position_ = Size() + offset;
        break;
    }
    if (position_ < 0)
        position_ = 0;
    return position_;
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    // Cleared only once the file is open, so a file that cannot be opened leaves the present
    // content alone. Clear also puts the position at 0, where it stays, because the bytes are read
    // straight into data_.
    Clear();
    const int64_t size = file.Size();
    try {
        data_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
    }
    file.ReadBuffer(data_.data(), size);
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(data_.data(), Size());
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : fileName_(fileName)
{
    // fmCreate has all of its low 16 bits set, so it must be compared whole before the access and
    // share bits are picked out below.
    if (mode == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError(Format(msg::CannotCreateFile, fileName.c_str(), std::strerror(errno)));
        ::flock(fd_, LOCK_EX | LOCK_NB);
        return;
    }
    int flags = O_RDONLY;
    if ((mode & 3) == fmOpenWrite)
        flags = O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags = O_RDWR;
    // Not blocking: a FIFO would otherwise wait here for a writer forever.
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw EFOpenError(Format(msg::CannotOpenFile, fileName.c_str(), std::strerror(errno)));
    // Only regular files are read: a FIFO or a device never ends or blocks,
    // and a folder has no bytes.
    struct stat info {
    };
    const bool known = ::fstat(fd_, &info) == 0;
    // Once the file is known to be regular, O_NONBLOCK is taken off again. The test of known comes
    // first because info holds nothing usable when fstat fails.
    if (!known || !S_ISREG(info.st_mode) || ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        const char* reason = !known ? std::strerror(errno)
            : S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
                                    : "It is not a regular file.";
        ::close(fd_);
        // A constructor that throws does not run the destructor, so the descriptor has to be
        // closed here.
        fd_ = -1;
        throw EFOpenError(Format(msg::CannotOpenFile, fileName.c_str(), reason));
    }
    // The share mode sits in bits 4 to 7: fmOpenRead | fmShareDenyWrite is 0x20 and takes a shared
    // lock. fmShareDenyNone, or no share bits, takes none. LOCK_NB makes a conflicting lock fail
    // at once instead of waiting.
    const unsigned share = mode & 0xF0;
    int lock = 0;
    if (share == fmShareExclusive)
        lock = LOCK_EX;
    else if (share == fmShareDenyWrite)
        lock = LOCK_SH;
    if (lock != 0 && ::flock(fd_, lock | LOCK_NB) != 0) {
        // Saved first, since close may change errno before the message is built.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError(Format(msg::CannotOpenFile, fileName.c_str(), std::strerror(error)));
    }
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    return count > 0 ? static_cast<int64_t>(ReadFully(fd_, buffer, static_cast<size_t>(count)).done) : 0;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    return count > 0 ? static_cast<int64_t>(WriteFully(fd_, buffer, static_cast<size_t>(count)).done) : 0;
}

// Returns -1 when lseek refuses, for instance for a position before the start; the memory stream
// goes to 0 instead.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
        : origin == TSeekOrigin::soCurrent                ? SEEK_CUR
                                                          : SEEK_END;
    const off_t result = ::lseek(fd_, offset, whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

void TFileStream::Flush()
{
    // EINVAL means that the file does not support syncing, so it is not treated as a lost write.
    if (::fsync(fd_) != 0 && errno != EINVAL)
        throw EWriteError(msg::StreamWrite);
}

void CheckFileSize(const std::string& fileName, int64_t size, int64_t maxBytes)
{
    if (size < 0 || size > maxBytes)
        throw EReadError(Format("File is too large: \"%s\"", fileName.c_str()));
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName, int64_t maxBytes)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    const int64_t size = file.Size();
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file that
    // shrinks after this makes ReadBuffer raise.
    CheckFileSize(fileName, size, maxBytes);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    file.ReadBuffer(data.data(), size);
    return data;
}

int64_t TForwardReader::Write(const void*, int64_t)
{
    throw EWriteError(msg::StreamWrite);
}

int64_t TForwardReader::Seek(int64_t offset, TSeekOrigin origin)
{
    // Accepts only seeks that stay in place. After 100 bytes, Position() gives 100 and
    // SetPosition(100) passes, but SetPosition(0) raises.
    if ((origin == TSeekOrigin::soCurrent && offset == 0)
        || (origin == TSeekOrigin::soBeginning && offset == Delivered))
        return Delivered;
    throw EReadError(msg::StreamRead);
}
