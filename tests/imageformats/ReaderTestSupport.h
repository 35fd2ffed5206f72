// Helpers for the reader tests of both families: files built byte by byte, and checks that a
// damaged file fails cleanly.
#pragma once

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace readertest
{

class Bytes
{
public:
    Bytes& u8(unsigned v)
    {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u8s(std::initializer_list<unsigned> values)
    {
        for (unsigned v : values)
            u8(v);
        return *this;
    }
    Bytes& le16(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes& le32(uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
    Bytes& be16(unsigned v) { return u8(v >> 8).u8(v); }
    Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
    Bytes& text(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        data.insert(data.end(), n, 0);
        return *this;
    }
    Bytes& str(const std::string& s) { return text(s); }
    Bytes& f32(float f) { return le32(std::bit_cast<uint32_t>(f)); }
    Bytes& append(std::span<const uint8_t> more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more) { return append(more); }
    // Overwrites 4 bytes at `at` with a little-endian value (a length known only later).
    void setLe32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return data.size(); }
    operator std::span<const uint8_t>() const { return data; }

    std::vector<uint8_t> data;
};

// Colour of every pixel, row by row, as 0x00BBGGRR values.
inline std::vector<TColor> Pixels(const TBitmap& bmp)
{
    std::vector<TColor> out;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            out.push_back(bmp.GetPixel(x, y));
    return out;
}

// The 4th byte of every pixel of a pf32bit bitmap.
inline std::vector<uint8_t> Alphas(const TBitmap& bmp)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            out.push_back(bmp.ScanLine(y)[4 * x + 3]);
    return out;
}

// Every proper prefix of a valid file must fail with EInvalidGraphic and
// nothing else. `step` thins the lengths tried for larger files.
template <typename Decode>
void ExpectEveryTruncationFails(
    std::span<const uint8_t> file, Decode decode, size_t step = 1, size_t from = 0)
{
    for (size_t n = from; n < file.size(); n += step) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_THROW(decode(std::span<const uint8_t>(cut)), EInvalidGraphic) << "length " << n;
    }
}

// Flipping bytes of a valid file may decode or fail, but only with the
// reader's error (never a crash or another exception).
template <typename Decode> void ExpectCorruptionIsContained(std::span<const uint8_t> file, Decode decode)
{
    std::vector<uint8_t> damaged(file.begin(), file.end());
    for (size_t i = 0; i < damaged.size(); ++i) {
        for (uint8_t value : { uint8_t { 0x00 }, uint8_t { 0xFF }, static_cast<uint8_t>(file[i] ^ 0x55) }) {
            damaged[i] = value;
            try {
                decode(std::span<const uint8_t>(damaged));
            } catch (const EInvalidGraphic&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << "byte " << i << " = " << int(value) << ": " << e.what();
            }
        }
        damaged[i] = file[i];
    }
}

} // namespace readertest
