// The bytes of a bitmap's pixels. A new buffer is not zeroed: whoever asks
// for one writes every byte next. Large buffers are aligned to 2 MB and
// offered to the kernel for transparent huge pages, which cuts the page
// faults of a 36 MB picture from about 9,000 to 18. A decoded image's
// std::vector is taken over as it is, without a copy.
#pragma once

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

private:
    void release() noexcept;

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool owned_ = false; // data_ came from our allocator, not from vector_
    std::vector<uint8_t> vector_;
};
