// Whole transfers through a file descriptor. A signal that interrupts a
// read or write (EINTR) is not a failure: the transfer goes on where it
// stopped. Each call moves every byte unless the file ends first or the
// system refuses; then it says how far it got and why.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

struct TIoResult {
    size_t done = 0; // bytes moved
    int error = 0; // errno of the failure; 0 when complete or at the end of the file
    bool Complete(size_t size) const { return done == size; }
};

// At the descriptor's position.
TIoResult ReadFully(int fd, void* data, size_t size);
TIoResult WriteFully(int fd, const void* data, size_t size);
// At an offset, leaving the position alone.
TIoResult ReadFullyAt(int fd, void* data, size_t size, off_t offset);
TIoResult WriteFullyAt(int fd, const void* data, size_t size, off_t offset);
// One read of at most `size` bytes (as much as is there now), retried only
// when interrupted: -1 with errno on failure, 0 at the end.
ssize_t ReadSome(int fd, void* data, size_t size);
