#include "platform/graphics/PixelBuffer.h"

#include "platform/core/Exception.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace
{

constexpr size_t kHugePage = size_t { 2 } << 20;

uint8_t* allocate(size_t size)
{
    if (size < kHugePage) {
        auto* data = static_cast<uint8_t*>(std::malloc(size));
        if (data == nullptr)
            throw EOutOfMemory(msg::OutOfMemory);
        return data;
    }
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
    if (data == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
#if defined(MADV_HUGEPAGE)
    // Only advice: where the kernel has no huge pages to give, nothing changes.
    ::madvise(data, rounded, MADV_HUGEPAGE);
#endif
    return data;
}

} // namespace

TPixelBuffer::TPixelBuffer(size_t size)
    : data_(size > 0 ? allocate(size) : nullptr)
    , size_(size)
    , owned_(size > 0)
{
}

TPixelBuffer::TPixelBuffer(std::vector<uint8_t>&& bytes) noexcept
    : vector_(std::move(bytes))
{
    data_ = vector_.data();
    size_ = vector_.size();
}

TPixelBuffer::TPixelBuffer(const TPixelBuffer& other)
    : TPixelBuffer(other.size_)
{
    if (size_ > 0)
        std::memcpy(data_, other.data_, size_);
}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& other)
{
    if (this != &other)
        *this = TPixelBuffer(other);
    return *this;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& other) noexcept
{
    *this = std::move(other);
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        owned_ = std::exchange(other.owned_, false);
        size_ = std::exchange(other.size_, 0);
        vector_ = std::move(other.vector_);
        other.vector_.clear();
        data_ = owned_ ? other.data_ : vector_.data();
        other.data_ = nullptr;
    }
    return *this;
}

TPixelBuffer::~TPixelBuffer()
{
    release();
}

void TPixelBuffer::release() noexcept
{
    if (owned_)
        std::free(data_);
    owned_ = false;
    data_ = nullptr;
    size_ = 0;
    vector_.clear();
    vector_.shrink_to_fit();
}
