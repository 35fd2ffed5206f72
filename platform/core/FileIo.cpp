#include "platform/core/FileIo.h"

#include <cerrno>

#include <unistd.h>

namespace
{

// Repeats `step` (one system call for the bytes from `done` on) until every
// byte has moved, the file ends (0) or it fails for a reason other than a
// signal. A write that moves nothing is a failure (EIO), not an end.
template <class Step> TIoResult Transfer(size_t size, bool writing, Step step)
{
    TIoResult r;
    while (r.done < size) {
        const ssize_t n = step(r.done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            break;
        }
        if (n == 0) {
            r.error = writing ? EIO : 0;
            break;
        }
        r.done += static_cast<size_t>(n);
    }
    return r;
}

} // namespace

TIoResult ReadFully(int fd, void* data, size_t size)
{
    auto* p = static_cast<uint8_t*>(data);
    return Transfer(size, false, [&](size_t done) { return ::read(fd, p + done, size - done); });
}

TIoResult WriteFully(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return Transfer(size, true, [&](size_t done) { return ::write(fd, p + done, size - done); });
}

TIoResult ReadFullyAt(int fd, void* data, size_t size, off_t offset)
{
    auto* p = static_cast<uint8_t*>(data);
    return Transfer(size, false,
        [&](size_t done) { return ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done)); });
}

TIoResult WriteFullyAt(int fd, const void* data, size_t size, off_t offset)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return Transfer(size, true,
        [&](size_t done) { return ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done)); });
}

ssize_t ReadSome(int fd, void* data, size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}
