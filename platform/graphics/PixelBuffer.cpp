#include "platform/graphics/PixelBuffer.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

constexpr size_t kHugePage = size_t { 2 } << 20;
// A few buffers: a batch running on several threads, each with a picture
// or two in flight.
constexpr size_t kMaxCachedBuffers = 4;
// A buffer this large that finds nothing fitting empties the cache first,
// so the peak memory stays that of the largest picture plus this much.
constexpr size_t kLargeMiss = size_t { 64 } << 20;

struct Block {
    uint8_t* data = nullptr;
    size_t capacity = 0;
};

size_t defaultLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 16 : 0;
}

class BlockCache
{
public:
    // The smallest cached block that holds `capacity` bytes without being
    // more than a quarter larger; none when there is no such block.
    uint8_t* Take(size_t capacity)
    {
        const std::lock_guard lock(mutex_);
        auto best = blocks_.end();
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
            if (it->capacity >= capacity && it->capacity - capacity <= capacity / 4
                && (best == blocks_.end() || it->capacity < best->capacity))
                best = it;
        if (best == blocks_.end()) {
            // Nothing fits: a large picture of another size is coming, and
            // holding the old ones beside it would stack the two pictures.
            if (capacity >= kLargeMiss)
                clear();
            return nullptr;
        }
        uint8_t* data = best->data;
        bytes_ -= best->capacity;
        blocks_.erase(best);
        return data;
    }

    // Keeps the block, giving back the oldest ones it displaces; a block
    // beyond the limit on its own goes back at once. When it fails (no room
    // to note the block) the cache is as it was and the block the caller's.
    void Put(Block block)
    {
        const std::lock_guard lock(mutex_);
        if (block.capacity > limit_) {
            std::free(block.data);
            return;
        }
        blocks_.push_back(block);
        bytes_ += block.capacity;
        trim();
    }

    void SetLimit(size_t bytes)
    {
        const std::lock_guard lock(mutex_);
        limit_ = bytes;
        trim();
    }

    void Empty()
    {
        const std::lock_guard lock(mutex_);
        clear();
    }

    TPixelCacheState State()
    {
        const std::lock_guard lock(mutex_);
        return { blocks_.size(), bytes_, limit_ };
    }

private:
    void clear() noexcept
    {
        for (const Block& block : blocks_)
            std::free(block.data);
        blocks_.clear();
        bytes_ = 0;
    }

    void trim() noexcept
    {
        while (!blocks_.empty() && (blocks_.size() > kMaxCachedBuffers || bytes_ > limit_)) {
            std::free(blocks_.front().data);
            bytes_ -= blocks_.front().capacity;
            blocks_.pop_front();
        }
    }

    std::mutex mutex_;
    std::deque<Block> blocks_; // oldest first
    size_t bytes_ = 0;
    size_t limit_ = defaultLimit();
};

// Never destroyed: buffers of static objects may be released after it would be.
BlockCache& cache()
{
    static BlockCache* const instance = new BlockCache;
    return *instance;
}

uint8_t* allocateSmall(size_t size)
{
    auto* data = static_cast<uint8_t*>(std::malloc(size));
    if (data == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    return data;
}

uint8_t* allocateLarge(size_t capacity)
{
    if (uint8_t* reused = cache().Take(capacity))
        return reused;
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, capacity));
    if (data == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
#if defined(MADV_HUGEPAGE)
    // Only advice: where the kernel has no huge pages to give, nothing changes.
    ::madvise(data, capacity, MADV_HUGEPAGE);
#endif
    return data;
}

size_t largeCapacity(size_t size)
{
    return size < kHugePage ? 0 : (size + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

TPixelBuffer::TPixelBuffer(size_t size)
    : size_(size)
    , capacity_(largeCapacity(size))
    , owned_(size > 0)
{
    if (size > 0)
        data_ = capacity_ > 0 ? allocateLarge(capacity_) : allocateSmall(size);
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
        capacity_ = std::exchange(other.capacity_, 0);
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
    if (owned_ && capacity_ > 0) {
        try {
            cache().Put({ data_, capacity_ });
        } catch (...) {
            std::free(data_);
        }
    } else if (owned_) {
        std::free(data_);
    }
    owned_ = false;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    vector_.clear();
    vector_.shrink_to_fit();
}

TPixelCacheState PixelCacheState()
{
    return cache().State();
}

void SetPixelCacheLimit(size_t bytes)
{
    cache().SetLimit(bytes);
}

void EmptyPixelCache()
{
    cache().Empty();
}
