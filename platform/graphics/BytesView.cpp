/*
 * Serves bytes that already lie in memory through the stream calls. Read and Seek share one
 * position, and TakeBytesInMemory moves it on as a read would, but returns a span over the same
 * storage instead of a copy. Such a span is good only until that storage is changed or freed.
 */
#include "platform/graphics/BytesView.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <cstring>

int64_t TBytesView::Read(void* buffer, int64_t count)
{
    // Past the end the remainder is negative and counts as 0, as does a negative count. With 10
    // bytes and position 8, asking for 5 gives 2.
    const int64_t n = std::clamp<int64_t>(Size() - position_, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TBytesView::Write(const void*, int64_t)
{
    throw EWriteError(msg::StreamWrite);
}

int64_t TBytesView::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
        : origin == TSeekOrigin::soCurrent                  ? position_
                                                            : Size();
    position_ = std::max<int64_t>(base + offset, 0);
    return position_;
}

std::optional<std::span<const uint8_t>> TakeBytesInMemory(TStream& stream, int64_t count)
{
    std::span<const uint8_t> all;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        all = memory->Bytes();
    else if (auto* view = dynamic_cast<TBytesView*>(&stream))
        all = std::span<const uint8_t>(view->bytes_);
    else
        return std::nullopt;
    const int64_t at = stream.Position();
    // Comparing count with what is left avoids the sum at + count, which could overflow.
    if (count < 0 || at > static_cast<int64_t>(all.size()) || count > static_cast<int64_t>(all.size()) - at)
        return std::nullopt;
    stream.Seek(count, TSeekOrigin::soCurrent);
    return all.subspan(static_cast<size_t>(at), static_cast<size_t>(count));
}

void ReserveInMemory(TStream& stream, int64_t more)
{
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        memory->Bytes().reserve(static_cast<size_t>(std::max<int64_t>(memory->Position() + more, 0)));
}
