// The cache of released pixel buffers: what it hands out again, and what it keeps.
#include "platform/graphics/PixelBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

constexpr size_t MiB = size_t { 1 } << 20;

// Each test starts from an empty cache with room for everything it releases,
// and leaves the limit as it found it.
class PixelBufferCache : public testing::Test
{
protected:
    void SetUp() override
    {
        limit_ = PixelCacheState().limit;
        EmptyPixelCache();
        SetPixelCacheLimit(size_t { 1 } << 30);
    }
    void TearDown() override { SetPixelCacheLimit(limit_); }

    // The address a buffer of `size` bytes had, after it is released.
    static const uint8_t* Released(size_t size)
    {
        TPixelBuffer buffer(size);
        buffer.data()[size - 1] = 1; // it is usable to its last byte
        return buffer.data();
    }

private:
    size_t limit_ = 0;
};

} // namespace

// Sizes that take a released buffer (8 MiB unless told), and sizes that do not: nothing
// more than it holds, nothing it would exceed by more than a quarter.
TEST_F(PixelBufferCache, ReleasedBufferServesFittingSizes)
{
    const struct {
        size_t size;
        bool reused;
        size_t cached = 8 * MiB; // the released buffer
    } cases[] = {
        { 8 * MiB, true },
        { 8 * MiB - 1, true },
        { 7 * MiB, true },
        { 6 * MiB + 1, true }, // 8 MiB is a third more than 6, but 6 MiB + 1 is held in 8 MiB anyway
        { 8 * MiB + 1, false },
        { 6 * MiB, false }, // held in 6 MiB: 8 would be a third more
        { 2 * MiB, false },
        { MiB, false }, // small buffers never come from the cache
        // Exactly a quarter more is still taken: 10 MiB for 8 MiB.
        { 8 * MiB, true, 10 * MiB },
        { 7 * MiB, true, 10 * MiB },
        { 6 * MiB, false, 10 * MiB },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EmptyPixelCache();
        const uint8_t* old = Released(c.cached);
        ASSERT_EQ(PixelCacheState().buffers, 1u);
        TPixelBuffer next(c.size);
        EXPECT_EQ(next.data() == old, c.reused);
        EXPECT_EQ(PixelCacheState().buffers, c.reused ? 0u : 1u) << "small misses leave the cache";
    }
}

// Of several released buffers the smallest that fits is taken.
TEST_F(PixelBufferCache, SmallestFittingBufferIsTaken)
{
    TPixelBuffer large(10 * MiB), exact(8 * MiB), huge(64 * MiB);
    const uint8_t* wanted = exact.data();
    large = TPixelBuffer();
    exact = TPixelBuffer();
    huge = TPixelBuffer();
    EXPECT_EQ(PixelCacheState().buffers, 3u);
    EXPECT_EQ(TPixelBuffer(8 * MiB).data(), wanted);
    EXPECT_EQ(PixelCacheState().buffers, 3u) << "given back after use";
}

// A few buffers at most, and never more bytes than the limit: the oldest go
// first; a buffer larger than the limit is not kept at all.
TEST_F(PixelBufferCache, LimitsHold)
{
    for (int i = 0; i < 6; ++i)
        Released(2 * MiB + static_cast<size_t>(i) * 2 * MiB);
    EXPECT_EQ(PixelCacheState().buffers, 4u);
    EXPECT_EQ(PixelCacheState().bytes, (6 + 8 + 10 + 12) * MiB) << "the four newest";

    SetPixelCacheLimit(20 * MiB);
    EXPECT_EQ(PixelCacheState().bytes, 12 * MiB);
    Released(4 * MiB);
    EXPECT_EQ(PixelCacheState().bytes, (12 + 4) * MiB);
    Released(24 * MiB);
    EXPECT_EQ(PixelCacheState().bytes, (12 + 4) * MiB);
    EXPECT_EQ(PixelCacheState().buffers, 2u);

    // A limit of 0 keeps nothing.
    SetPixelCacheLimit(0);
    EXPECT_EQ(PixelCacheState().buffers, 0u);
    Released(4 * MiB);
    EXPECT_EQ(PixelCacheState().bytes, 0u);
}

// Copies and moves: a moved buffer is released once, by its new owner.
TEST_F(PixelBufferCache, MovedBufferIsReleasedOnce)
{
    TPixelBuffer a(4 * MiB);
    const uint8_t* data = a.data();
    TPixelBuffer b(std::move(a));
    TPixelBuffer c = b; // a copy of its own
    EXPECT_NE(c.data(), data);
    b = TPixelBuffer();
    a = TPixelBuffer();
    EXPECT_EQ(PixelCacheState().buffers, 1u);
    c = TPixelBuffer();
    EXPECT_EQ(PixelCacheState().buffers, 2u);
}

// Threads taking and giving back buffers at once leave the cache within its bounds.
TEST_F(PixelBufferCache, ThreadsShareTheCache)
{
    SetPixelCacheLimit(40 * MiB);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                TPixelBuffer buffer((4 + static_cast<size_t>((t + i) % 3)) * MiB);
                buffer.data()[0] = static_cast<uint8_t>(i);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const TPixelCacheState state = PixelCacheState();
    EXPECT_GE(state.buffers, 1u);
    EXPECT_LE(state.buffers, 4u);
    EXPECT_LE(state.bytes, 40 * MiB);
}

// A large buffer that finds nothing fitting gives the cached ones back
// before it is mapped: two large pictures of different sizes are never held
// at once. A small miss leaves them.
TEST_F(PixelBufferCache, LargeMissEmptiesTheCache)
{
    Released(100 * MiB);
    Released(4 * MiB);
    {
        TPixelBuffer small(8 * MiB);
        EXPECT_EQ(PixelCacheState().buffers, 2u);
    }
    EmptyPixelCache();
    Released(100 * MiB);
    Released(4 * MiB);
    TPixelBuffer large(70 * MiB); // 100 MiB would be more than a quarter too many
    EXPECT_EQ(PixelCacheState().buffers, 0u);
}
