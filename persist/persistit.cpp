#include "persist/persistit.h"

#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"

#include <cstring>
#include <filesystem>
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
    bz.CopyFrom(source, 0);
    bz.Finish();
}

void DecompressStream(TStream& dest, TStream& source, int64_t maxBytes)
{
    source.SetPosition(0);
    TBZDecompressionStream bz(source);
    char buffer[kReadPiece];
    int64_t total = 0;
    for (;;) {
        const int64_t n = bz.Read(buffer, kReadPiece);
        if (n == 0)
            break;
        // A few hundred bytes of bzip2 can claim gigabytes: stop at the bound.
        total += n;
        if (total > maxBytes)
            throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
        dest.WriteBuffer(buffer, n);
    }
}

std::vector<uint8_t> ReadWatermarkContent(TStream& file)
{
    uint8_t head[3] = { 0, 0, 0 };
    const bool compressed = file.Read(head, 3) == 3 && std::memcmp(head, "BZh", 3) == 0;
    file.SetPosition(0);
    TMemoryStream content;
    if (compressed) {
        DecompressStream(content, file);
    } else {
        if (file.Size() > kMaxWatermarkStreamBytes)
            throw EOutOfMemory(msg::MemoryStreamOutOfMemory);
        content.CopyFrom(file, 0);
    }
    return std::move(content.Bytes());
}

Tpersistit::Tpersistit(std::string fileName, TComponent& panel)
    : fileName_(std::move(fileName))
    , panel_(panel)
{
}

void Tpersistit::SavePanel()
{
    TMemoryStream memory;
    WriteComponent(memory, panel_);
    TMemoryStream compressed;
    CompressStream(memory, compressed);
    try {
        // Saving never destroys the file it replaces, nor a file the user made read-only.
        WriteFileAtomically(fullPath(fileName_), compressed.Bytes(), TReplace::IfWritable);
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
    TMemoryStream stream;
    stream.Bytes() = ReadWatermarkContent(file);
    ReadComponent(stream, panel_);
}
