#include "persist/BZip2Streams.h"

#include "platform/core/SysUtils.h"

#include <algorithm>
#include <climits>

namespace
{

// The library counts in unsigned int; larger requests go in pieces.
constexpr int64_t kMaxPiece = int64_t { 1 } << 30;

template <class E> int check(int result)
{
    if (result < 0)
        throw E(Format(msg::BZip2ErrorCode, result));
    return result;
}

uint64_t total(unsigned lo32, unsigned hi32)
{
    return (uint64_t { hi32 } << 32) | lo32;
}

// Position queries (and "seeks" to where the stream already is) are all a
// one-way stream can answer.
template <class E> int64_t positionOnly(int64_t offset, TSeekOrigin origin, int64_t position)
{
    if ((origin == TSeekOrigin::soCurrent && offset == 0)
        || (origin == TSeekOrigin::soBeginning && offset == position))
        return position;
    throw E(msg::InvalidStreamOperation);
}

} // namespace

TCustomBZip2Stream::TCustomBZip2Stream(TStream& strm)
    : strm_(strm)
    , buffer_(kBZip2BufferSize)
{
}

// ---------------------------------------------------------------------------

TBZCompressionStream::TBZCompressionStream(int blockSize100k, TStream& dest)
    : TCustomBZip2Stream(dest)
{
    check<EBZCompressionError>(BZ2_bzCompressInit(&bz_, blockSize100k, 0, 0));
    open_ = true;
    bz_.next_out = buffer_.data();
    bz_.avail_out = kBZip2BufferSize;
}

TBZCompressionStream::~TBZCompressionStream()
{
    try {
        Finish();
    } catch (...) {
        // Whoever needs to know calls Finish; here the state only has to go.
    }
    if (open_)
        BZ2_bzCompressEnd(&bz_);
}

int64_t TBZCompressionStream::Read(void*, int64_t)
{
    throw EBZCompressionError(msg::InvalidStreamOperation);
}

int64_t TBZCompressionStream::Write(const void* buffer, int64_t count)
{
    if (finished_)
        throw EBZCompressionError(msg::InvalidStreamOperation);
    const char* in = static_cast<const char*>(buffer);
    int64_t left = count;
    try {
        while (left > 0) {
            const int64_t piece = std::min(left, kMaxPiece);
            bz_.next_in = const_cast<char*>(in);
            bz_.avail_in = static_cast<unsigned>(piece);
            while (bz_.avail_in > 0) {
                check<EBZCompressionError>(BZ2_bzCompress(&bz_, BZ_RUN));
                if (bz_.avail_out == 0)
                    Flush(kBZip2BufferSize);
            }
            in += piece;
            left -= piece;
        }
    } catch (...) {
        // The output is broken: the destructor must not add an end to it.
        finished_ = true;
        throw;
    }
    return count;
}

int64_t TBZCompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const auto position = static_cast<int64_t>(total(bz_.total_in_lo32, bz_.total_in_hi32));
    return positionOnly<EBZCompressionError>(offset, origin, position);
}

void TBZCompressionStream::Finish()
{
    if (finished_)
        return;
    // A failed finish is not tried again (the destructor would otherwise repeat it).
    finished_ = true;
    bz_.next_in = nullptr;
    bz_.avail_in = 0;
    int result;
    do {
        result = check<EBZCompressionError>(BZ2_bzCompress(&bz_, BZ_FINISH));
        if (bz_.avail_out == 0)
            Flush(kBZip2BufferSize);
    } while (result != BZ_STREAM_END);
    Flush(kBZip2BufferSize - bz_.avail_out);
    BZ2_bzCompressEnd(&bz_);
    open_ = false;
}

void TBZCompressionStream::Flush(int64_t count)
{
    if (count > 0)
        strm_.WriteBuffer(buffer_.data(), count);
    bz_.next_out = buffer_.data();
    bz_.avail_out = kBZip2BufferSize;
}

// ---------------------------------------------------------------------------

TBZDecompressionStream::TBZDecompressionStream(TStream& source)
    : TCustomBZip2Stream(source)
{
    check<EBZDecompressionError>(BZ2_bzDecompressInit(&bz_, 0, 0));
}

TBZDecompressionStream::~TBZDecompressionStream()
{
    BZ2_bzDecompressEnd(&bz_);
}

int64_t TBZDecompressionStream::Read(void* buffer, int64_t count)
{
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (bz_.avail_in == 0 && !sourceDone_) {
            const int64_t n = strm_.Read(buffer_.data(), kBZip2BufferSize);
            if (n <= 0) {
                sourceDone_ = true;
            } else {
                bz_.next_in = buffer_.data();
                bz_.avail_in = static_cast<unsigned>(n);
            }
        }
        // After the end of the bzip2 stream only more input is an error: the
        // library refuses it with BZ_SEQUENCE_ERROR (-1).
        if (streamEnd_ && bz_.avail_in == 0)
            break;
        const auto piece = static_cast<unsigned>(std::min(count - done, kMaxPiece));
        bz_.next_out = out + done;
        bz_.avail_out = piece;
        const int result = check<EBZDecompressionError>(BZ2_bzDecompress(&bz_));
        const unsigned produced = piece - bz_.avail_out;
        done += produced;
        if (result == BZ_STREAM_END)
            streamEnd_ = true;
        // The input ran out before the stream's end (a file cut short): what
        // the library could still give has been given.
        else if (sourceDone_ && bz_.avail_in == 0 && produced == 0)
            break;
    }
    return done;
}

int64_t TBZDecompressionStream::Write(const void*, int64_t)
{
    throw EBZDecompressionError(msg::InvalidStreamOperation);
}

int64_t TBZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const auto position = static_cast<int64_t>(total(bz_.total_out_lo32, bz_.total_out_hi32));
    return positionOnly<EBZDecompressionError>(offset, origin, position);
}
