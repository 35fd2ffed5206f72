// The decompressors the legacy formats share: PackBits runs and zlib data
// read piece by piece.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace legacy
{

// PackBits runs (Photoshop, TIFF): n < 128 copies n+1 bytes, n > 128 repeats
// the next byte 257-n times, 128 is no operation. Fills `out` exactly;
// false when the input ends first.
bool UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out);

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

} // namespace legacy
