// A read-only stream over bytes it does not own, so that a picture held in a
// property value is read where it lies instead of being copied first.
#pragma once

#include "platform/core/Streams.h"

#include <cstdint>
#include <optional>
#include <span>

class TBytesView : public TStream
{
public:
    explicit TBytesView(std::span<const uint8_t> bytes)
        : bytes_(bytes)
    {
    }
    int64_t Read(void* buffer, int64_t count) override;
    // Raises "Stream write error": the bytes are not ours to change.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    friend std::optional<std::span<const uint8_t>> TakeBytesInMemory(TStream& stream, int64_t count);
    std::span<const uint8_t> bytes_;
    int64_t position_ = 0;
};

// The next `count` bytes of a stream that holds them in memory (a memory
// stream or a view), passed over as if read; none for other streams or when
// fewer are left.
std::optional<std::span<const uint8_t>> TakeBytesInMemory(TStream& stream, int64_t count);

// Makes room in a memory stream for `more` bytes after its position, so that
// a large write lands in one allocation; other streams are left alone.
void ReserveInMemory(TStream& stream, int64_t more);
