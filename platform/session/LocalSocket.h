// Small pieces for Unix-domain stream sockets: the trigger and sway's IPC.
#pragma once

#include <cstddef>
#include <string>

struct sockaddr_un;

namespace session
{

// The address of a socket path; false when the path does not fit.
bool LocalAddress(const std::string& path, sockaddr_un& address);
// A socket connected to `path`; -1 when nobody listens there.
int ConnectLocal(const std::string& path);
// Sends all of `data`; false when the other side went away.
bool SendAll(int fd, const char* data, size_t size);
// Reads until `size` bytes came, the other side closed or `waitMs` passed
// without news; how many bytes came.
size_t ReadUpTo(int fd, char* into, size_t size, int waitMs);

} // namespace session
