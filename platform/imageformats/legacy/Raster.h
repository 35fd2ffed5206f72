// Helpers shared by the legacy readers: the output bitmap, built row by row
// and handed over only when the whole image has been decoded, and the small
// conversions several formats need.
#pragma once

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace legacy
{

[[noreturn]] inline void Fail(const std::string& message)
{
    throw EInvalidGraphic(message);
}

// A decoded image under construction. The size is checked against the
// bitmap limits before anything is allocated; rows start out zero.
class Raster
{
public:
    Raster(int64_t width, int64_t height, TPixelFormat format);

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t* Row(int y) { return bits_.data() + static_cast<size_t>(y) * static_cast<size_t>(stride_); }
    const uint8_t* Row(int y) const
    {
        return bits_.data() + static_cast<size_t>(y) * static_cast<size_t>(stride_);
    }
    int Stride() const { return stride_; }

    // Hands the pixels to a bitmap; the raster is empty afterwards.
    TBitmap Take(std::vector<TRGBQuad> colorTable = {});

private:
    int width_;
    int height_;
    TPixelFormat format_;
    int stride_;
    std::vector<uint8_t> bits_;
};

std::vector<TRGBQuad> GreyTable(int entries);
inline TRGBQuad Quad(uint8_t r, uint8_t g, uint8_t b)
{
    return TRGBQuad { b, g, r, 0 };
}

// 16-bit sample to 8 bits, rounded.
inline uint8_t Scale16(uint32_t v)
{
    return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}
// An n-bit sample (1..16) to 8 bits, rounded.
inline uint8_t ScaleBits(uint32_t v, int bits)
{
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((std::min(v, max) * 255 + max / 2) / max);
}

// PackBits runs (Photoshop, TIFF): n < 128 copies n+1 bytes, n > 128 repeats
// the next byte 257-n times, 128 is no operation. Fills `out` exactly;
// false when the input ends first.
bool UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out);

// zlib (RFC 1950) data into exactly out.size() bytes; false on damaged or short data.
bool Inflate(std::span<const uint8_t> in, std::span<uint8_t> out);

// A zlib stream read piece by piece, so that nothing larger than a piece is
// ever held for it.
class InflateStream
{
public:
    explicit InflateStream(std::span<const uint8_t> in);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    // Fills out exactly; false on damaged or short data.
    bool Read(std::span<uint8_t> out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The file's bytes read whole, or empty when it is missing or too large.
std::vector<uint8_t> ReadSideFile(const std::string& fileName, int64_t maxBytes);

} // namespace legacy
