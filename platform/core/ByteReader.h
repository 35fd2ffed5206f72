// A bounded reader over a byte span for file-format decoders. Every read is
// checked against the data that is there; running past the end raises the
// decoder's error instead of touching memory outside the span.
#pragma once

#include "platform/core/Exception.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

class ByteReader
{
public:
    explicit ByteReader(std::span<const uint8_t> data, std::string what = "Image file is truncated")
        : data_(data)
        , what_(std::move(what))
    {
    }

    size_t Size() const { return data_.size(); }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    std::span<const uint8_t> Data() const { return data_; }

    void Seek(size_t position)
    {
        if (position > data_.size())
            Fail();
        pos_ = position;
    }
    void Skip(size_t count) { Seek(Checked(count)); }

    uint8_t U8()
    {
        Need(1);
        return data_[pos_++];
    }
    uint16_t U16LE() { return static_cast<uint16_t>(Bytes<2>(false)); }
    uint16_t U16BE() { return static_cast<uint16_t>(Bytes<2>(true)); }
    uint32_t U32LE() { return static_cast<uint32_t>(Bytes<4>(false)); }
    uint32_t U32BE() { return static_cast<uint32_t>(Bytes<4>(true)); }
    int16_t S16LE() { return static_cast<int16_t>(U16LE()); }
    int16_t S16BE() { return static_cast<int16_t>(U16BE()); }
    int32_t S32LE() { return static_cast<int32_t>(U32LE()); }
    int32_t S32BE() { return static_cast<int32_t>(U32BE()); }

    // A view of the next count bytes; the position moves past them.
    std::span<const uint8_t> Take(size_t count)
    {
        Need(count);
        auto view = data_.subspan(pos_, count);
        pos_ += count;
        return view;
    }
    void Read(void* out, size_t count) { std::memcpy(out, Take(count).data(), count); }

    [[noreturn]] void Fail() const { throw EInvalidGraphic(what_); }

private:
    void Need(size_t count) const
    {
        if (count > data_.size() - pos_)
            Fail();
    }
    size_t Checked(size_t count) const
    {
        Need(count);
        return pos_ + count;
    }
    template <int N> uint64_t Bytes(bool bigEndian)
    {
        Need(N);
        uint64_t value = 0;
        for (int i = 0; i < N; ++i) {
            const uint64_t byte = data_[pos_ + (bigEndian ? i : N - 1 - i)];
            value = (value << 8) | byte;
        }
        pos_ += N;
        return value;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    std::string what_;
};
