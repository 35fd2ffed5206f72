#include "persist/persistit.h"

#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/BytesView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

constexpr int kBlockSize100k = 5;
constexpr int64_t kReadPiece = 4096;

std::string fullPath(const std::string& fileName)
{
    std::error_code ec;
    const fs::path path = fs::absolute(fileName, ec);
    return ec ? fileName : path.lexically_normal().string();
}

} // namespace

void CompressStream(TStream& source, TStream& dest)
{
    source.SetPosition(0);
    TBZCompressionStream bz(kBlockSize100k, dest);
    // From memory the library reads the bytes where they lie.
    if (const auto bytes = TakeBytesInMemory(source, source.Size()))
        bz.WriteBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
    else
        bz.CopyFrom(source, 0);
    bz.Finish();
}

namespace
{

// Decompressed bytes in a block that grows by realloc: the system moves a
// large block by remapping its pages, not by copying them, and nothing is
// zeroed before the library writes it.
class TGrowingBuffer
{
public:
    TGrowingBuffer() = default;
    TGrowingBuffer(const TGrowingBuffer&) = delete;
    TGrowingBuffer& operator=(const TGrowingBuffer&) = delete;
    ~TGrowingBuffer() { std::free(data_); }

    std::span<const uint8_t> Bytes() const { return { data_, size_ }; }
    // Room for at least `more` bytes after the content.
    uint8_t* Room(size_t more)
    {
        if (capacity_ - size_ < more) {
            const size_t capacity = std::max(size_ + more, 2 * capacity_);
            auto* data = static_cast<uint8_t*>(std::realloc(data_, capacity));
            if (data == nullptr)
                throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
            data_ = data;
            capacity_ = capacity;
        }
        return data_ + size_;
    }
    void Grow(size_t bytes) { size_ += bytes; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The whole bzip2 stream at source's start. A few hundred bytes of bzip2 can
// claim gigabytes: more than maxBytes fails before they are taken.
void decompressWhole(TStream& source, int64_t maxBytes, TGrowingBuffer& out)
{
    source.SetPosition(0);
    TBZDecompressionStream bz(source);
    int64_t total = 0;
    for (;;) {
        // Pieces grow with the content, up to 16 MB; never past the bound and one byte.
        const int64_t piece = std::clamp<int64_t>(total, kReadPiece, int64_t { 16 } << 20);
        const int64_t want = std::min(piece, maxBytes + 1 - total);
        const int64_t n = bz.Read(out.Room(static_cast<size_t>(want)), want);
        if (n == 0)
            return;
        total += n;
        if (total > maxBytes)
            throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
        out.Grow(static_cast<size_t>(n));
    }
}

// The plain stream of a file that is not compressed, whole.
void readPlain(TStream& file, TGrowingBuffer& out)
{
    const int64_t size = file.Size();
    if (size > kMaxWatermarkStreamBytes)
        throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
    file.ReadBuffer(out.Room(static_cast<size_t>(size)), size);
    out.Grow(static_cast<size_t>(size));
}

bool isCompressed(TStream& file)
{
    uint8_t head[3] = { 0, 0, 0 };
    const bool compressed = file.Read(head, 3) == 3 && std::memcmp(head, "BZh", 3) == 0;
    file.SetPosition(0);
    return compressed;
}

// The watermark file's content, whole: decompressed, or the plain stream.
void readContent(TStream& file, TGrowingBuffer& out)
{
    if (isCompressed(file))
        decompressWhole(file, kMaxWatermarkStreamBytes, out);
    else
        readPlain(file, out);
}

// The decompressed content as it comes, held to maxBytes as a whole read of
// it is: more fails with "Out of memory while expanding memory stream". Its
// size is that bound, so a block longer than the content may be fails before
// it is allocated. A failure of the source is kept and raised again by Drain,
// whatever the reader of the content made of it.
class TBoundedContent : public TForwardReader
{
public:
    TBoundedContent(TStream& source, int64_t maxBytes)
        : source_(source)
        , maxBytes_(maxBytes)
    {
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        if (failure_)
            std::rethrow_exception(failure_);
        try {
            const int64_t n = source_.Read(buffer, std::min(count, maxBytes_ + 1 - Delivered));
            Delivered += n;
            if (Delivered > maxBytes_)
                throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
            return n;
        } catch (...) {
            failure_ = std::current_exception();
            throw;
        }
    }
    int64_t Size() override { return maxBytes_; }

    // Reads the rest of the content: its end, or the failure that comes first.
    void Drain()
    {
        std::vector<uint8_t> rest(kBZip2BufferSize);
        while (Read(rest.data(), static_cast<int64_t>(rest.size())) > 0) { }
    }

private:
    TStream& source_;
    int64_t maxBytes_;
    std::exception_ptr failure_;
};

} // namespace

void DecompressStream(TStream& dest, TStream& source, int64_t maxBytes)
{
    TGrowingBuffer content;
    decompressWhole(source, maxBytes, content);
    dest.WriteBuffer(content.Bytes().data(), static_cast<int64_t>(content.Bytes().size()));
}

std::vector<uint8_t> ReadWatermarkContent(TStream& file)
{
    TGrowingBuffer content;
    readContent(file, content);
    return { content.Bytes().begin(), content.Bytes().end() };
}

void WriteWatermarkFile(TStream& dest, const TComponent& component)
{
    TBZCompressionStream bz(kBlockSize100k, dest);
    WriteComponent(bz, component);
    bz.Finish();
}

void ReadWatermarkFile(TStream& file, TComponent& component)
{
    if (!isCompressed(file)) {
        TGrowingBuffer content;
        readPlain(file, content);
        // Read where it lies: the picture's bytes are copied once, into the bitmap.
        TBytesView stream(content.Bytes());
        ReadComponent(stream, component);
        return;
    }
    // Read as it is decompressed, the picture's rows straight into its
    // bitmap; the component is touched only once the whole bzip2 stream has
    // proved sound and within the bound.
    TBZDecompressionStream bz(file);
    TBoundedContent content(bz, kMaxWatermarkStreamBytes);
    TComponentReading reading(content, component);
    content.Drain();
    reading.Apply(component);
}

Tpersistit::Tpersistit(std::string fileName, TComponent& panel)
    : fileName_(std::move(fileName))
    , panel_(panel)
{
}

void Tpersistit::SavePanel()
{
    TMemoryStream compressed;
    WriteWatermarkFile(compressed, panel_);
    try {
        // Saving never destroys the file it replaces, nor a file the user made read-only.
        WriteFileAtomically(fullPath(fileName_), compressed.Bytes(), TReplace::IfWritable, TLinks::FollowOwn);
    } catch (const EWriteError&) {
        throw EWriteError(msg::StreamWrite);
    }
}

void Tpersistit::LoadPanel()
{
    const std::string path = fullPath(fileName_);
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;

    panel_.DestroyComponents();

    // Others may read the file meanwhile, but not write it.
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    ReadWatermarkFile(file, panel_);
}
