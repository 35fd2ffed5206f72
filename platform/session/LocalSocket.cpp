/*
 * Connects, sends and reads on Unix-domain stream sockets, reporting failure through return
 * values. The caller owns the descriptor that ConnectLocal returns and must close it.
 */
#include "platform/session/LocalSocket.h"

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace session
{

bool LocalAddress(const std::string& path, sockaddr_un& address)
{
    // A path that fills the whole array is refused too, so the zeroed last byte still ends it.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

int ConnectLocal(const std::string& path)
{
    sockaddr_un address {};
    if (!LocalAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the
        // process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t ReadUpTo(int fd, char* into, size_t size, int waitMs)
{
    size_t done = 0;
    while (done < size) {
        pollfd p { fd, POLLIN, 0 };
        // The wait starts anew for each chunk: it limits the silence, not the whole read.
        if (poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = read(fd, into + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace session
