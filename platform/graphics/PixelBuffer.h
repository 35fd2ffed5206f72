// The bytes of a bitmap's pixels. A new buffer is not zeroed: whoever asks
// for one writes every byte next. Large buffers are aligned to 2 MB and
// offered to the kernel for transparent huge pages, which cuts the page
// faults of a 36 MB picture from about 9,000 to 18. A decoded image's
// std::vector is taken over as it is, without a copy.
//
// Large buffers that are released wait in a small process-wide cache, and a
// new buffer of a fitting size takes one from there instead of fresh pages:
// a batch of pictures of about one size, or a watermark file loaded again,
// maps and faults its pixels once. The cache holds a few buffers, never more
// bytes than its limit (1/16 of the physical memory unless set), and gives a
// buffer only for a size it does not exceed by more than a quarter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TPixelBuffer
{
public:
    TPixelBuffer() = default;
    // size bytes, not initialised; EOutOfMemory when they cannot be had.
    explicit TPixelBuffer(size_t size);
    // Takes over the vector's bytes.
    TPixelBuffer(std::vector<uint8_t>&& bytes) noexcept;
    TPixelBuffer(const TPixelBuffer& other);
    TPixelBuffer& operator=(const TPixelBuffer& other);
    TPixelBuffer(TPixelBuffer&& other) noexcept;
    TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
    ~TPixelBuffer();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Gives up the bytes from `size` on (kept allocated until released).
    void Shrink(size_t size) { size_ = std::min(size, size_); }

private:
    void release() noexcept;

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0; // bytes of a large block (a multiple of 2 MB); 0: malloc'd or vector_'s
    bool owned_ = false; // data_ came from our allocator, not from vector_
    std::vector<uint8_t> vector_;
};

// What the cache of released buffers holds, and its byte limit.
struct TPixelCacheState {
    size_t buffers = 0;
    size_t bytes = 0;
    size_t limit = 0;
};
TPixelCacheState PixelCacheState();
// Sets the byte limit (0 turns the cache off), giving back what no longer fits.
void SetPixelCacheLimit(size_t bytes);
// Gives every cached buffer back to the system.
void EmptyPixelCache();
