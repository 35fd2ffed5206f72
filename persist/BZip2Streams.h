// Streams over libbzip2: a write-only compressing stream and a read-only
// decompressing stream, each layered over another stream that it does not own.
#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Streams.h"

#include <bzlib.h>

#include <cstdint>
#include <vector>

// The base of both. The shared libbz2 handles its own internal consistency
// failures (it reports them and ends the process), so none arrives here.
VS_DECLARE_EXCEPTION(EBZip2Error, Exception);
VS_DECLARE_EXCEPTION(EBZCompressionError, EBZip2Error);
VS_DECLARE_EXCEPTION(EBZDecompressionError, EBZip2Error);

namespace msg
{
// The library's negative result code goes in place of %d.
inline constexpr const char* BZip2ErrorCode = "error %d";
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
} // namespace msg

// Size of the buffer between the library and the underlying stream.
inline constexpr int kBZip2BufferSize = 65536;

class TCustomBZip2Stream : public TStream
{
public:
    ~TCustomBZip2Stream() override = default;
    TCustomBZip2Stream(const TCustomBZip2Stream&) = delete;
    TCustomBZip2Stream& operator=(const TCustomBZip2Stream&) = delete;

protected:
    explicit TCustomBZip2Stream(TStream& strm);

    TStream& strm_;
    bz_stream bz_ {};
    std::vector<char> buffer_;
};

// Write-only. Output collects in the buffer and goes to the destination each
// time the buffer is full. Finish ends the bzip2 stream and reports errors;
// the destructor finishes a stream nobody finished, swallowing errors, since
// a destructor must not throw.
class TBZCompressionStream : public TCustomBZip2Stream
{
public:
    // blockSize100k: 1 to 9 (x 100,000 bytes).
    TBZCompressionStream(int blockSize100k, TStream& dest);
    ~TBZCompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Only reports the position (the number of bytes written so far).
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Tells the library to finish and writes the rest of the compressed data.
    // Further writes are refused; calling it again does nothing.
    void Finish();

private:
    void Flush(int64_t count);

    bool open_ = false; // the library state exists
    bool finished_ = false; // Finish ran (or failed): nothing more to write
};

// Read-only, normal (not small-memory) decompression. A read returns fewer
// bytes than asked for only when the source has no more input.
class TBZDecompressionStream : public TCustomBZip2Stream
{
public:
    explicit TBZDecompressionStream(TStream& source);
    ~TBZDecompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Only reports the position (the number of bytes delivered so far).
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
    bool sourceDone_ = false; // the source delivered 0 bytes
    bool streamEnd_ = false; // the library saw the end of the bzip2 stream
};
