// Byte builders for the fixtures the legacy reader tests make in memory.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace legacy_testing
{

struct Bytes {
    std::vector<uint8_t> d;

    Bytes& u8(unsigned v)
    {
        d.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& le16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& le32(uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
    Bytes& be16(unsigned v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
    Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
    Bytes& f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return le32(v);
    }
    Bytes& raw(const std::vector<uint8_t>& v)
    {
        d.insert(d.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& str(const std::string& s)
    {
        d.insert(d.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        d.insert(d.end(), n, 0);
        return *this;
    }
    size_t size() const { return d.size(); }
    void setLe32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// Colour of pixel (x, y) as 0x00BBGGRR.
inline TColor At(const TBitmap& b, int x, int y)
{
    return b.GetPixel(x, y);
}

} // namespace legacy_testing
