// A whole file for reading, mapped from the system's file cache rather than
// copied into fresh memory: for a large picture the copy (and the page
// faults of its buffer) costs more than decoding it.
//
// A mapped file that another program shortens while it is being read would
// normally kill the process (SIGBUS). Here the missing pages read as zeros
// instead and Shrunk() says so, so the caller can refuse the data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TMappedFile
{
public:
    // Raises like TFileStream when the file cannot be opened, and
    // "File is too large" above maxBytes. Falls back to reading the file
    // when it cannot be mapped (an empty or special file).
    TMappedFile(const std::string& fileName, int64_t maxBytes);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    std::span<const uint8_t> Bytes() const { return { data_, size_ }; }
    // True when part of the mapping vanished while it was read.
    bool Shrunk() const;

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int slot_ = -1; // the guard slot of a mapping, -1 when read into copy_
    std::vector<uint8_t> copy_;
};
