#include "platform/imageformats/files/TiffMemory.h"

#include "platform/core/Exception.h"
#include "platform/core/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What reads see: the caller's bytes, or what has been written so far.
std::span<const uint8_t> Readable(const TTiffMemory& m)
{
    return m.Data.empty() ? m.Source : std::span<const uint8_t>(m.Data);
}

// A growable memory file for libtiff, which seeks back to write its directory.
tsize_t tiffRead(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* m = static_cast<TTiffMemory*>(h);
    const auto bytes = Readable(*m);
    if (size <= 0 || m->Position >= bytes.size())
        return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(size), bytes.size() - m->Position);
    std::memcpy(buffer, bytes.data() + m->Position, n);
    m->Position += n;
    return static_cast<tsize_t>(n);
}

tsize_t tiffWrite(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* m = static_cast<TTiffMemory*>(h);
    if (size < 0)
        return -1;
    const size_t end = static_cast<size_t>(m->Position) + static_cast<size_t>(size);
    if (end > m->Data.size())
        m->Data.resize(end);
    std::memcpy(m->Data.data() + m->Position, buffer, static_cast<size_t>(size));
    m->Position = end;
    return size;
}

// Moves position as libtiff's seek asks; end is the file's size (-1: unknown).
toff_t Seek(toff_t& position, toff_t offset, int whence, int64_t end)
{
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(position) : whence == SEEK_END ? end : 0;
    const int64_t target = base + static_cast<int64_t>(offset);
    if (base < 0 || target < 0)
        return static_cast<toff_t>(-1);
    position = static_cast<toff_t>(target);
    return position;
}

toff_t tiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<TTiffMemory*>(h);
    return Seek(m->Position, offset, whence, static_cast<int64_t>(Readable(*m).size()));
}

int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t h)
{
    return Readable(*static_cast<TTiffMemory*>(h)).size();
}

int tiffMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t)
{
}

} // namespace

// --- an open file -----------------------------------------------------------

int64_t FileSize(int fd)
{
    struct stat st {
    };
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

const char* WriteAt(int fd, const uint8_t* data, size_t size, int64_t offset)
{
    const TIoResult r = WriteFullyAt(fd, data, size, static_cast<off_t>(offset));
    return r.Complete(size) ? nullptr : std::strerror(r.error);
}

namespace
{

tsize_t fileRead(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* f = static_cast<TTiffFile*>(h);
    const TIoResult r = ReadFullyAt(
        f->Fd, buffer, static_cast<size_t>(std::max<tsize_t>(size, 0)), static_cast<off_t>(f->Position));
    if (r.error != 0)
        return -1;
    f->Position += static_cast<toff_t>(r.done);
    return static_cast<tsize_t>(r.done);
}

tsize_t fileWrite(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* f = static_cast<TTiffFile*>(h);
    if (size < 0)
        return -1;
    if (!f->Discard) {
        if (const char* reason = WriteAt(f->Fd, static_cast<const uint8_t*>(buffer),
                static_cast<size_t>(size), static_cast<int64_t>(f->Position))) {
            if (f->Message.empty())
                f->Message = reason;
            return -1;
        }
    }
    f->Position += static_cast<toff_t>(size);
    return size;
}

toff_t fileSeek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<TTiffFile*>(h);
    // Dropped writes may have gone past the end the file really has.
    const int64_t end = FileSize(f->Fd);
    return Seek(f->Position, offset, whence,
        f->Discard && end >= 0 ? std::max(end, static_cast<int64_t>(f->Position)) : end);
}

toff_t fileSize(thandle_t h)
{
    return static_cast<toff_t>(std::max<int64_t>(FileSize(static_cast<TTiffFile*>(h)->Fd), 0));
}

int tiffErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (user != nullptr && static_cast<std::string*>(user)->empty())
        *static_cast<std::string*>(user) = text;
    return 1;
}

int tiffWarningHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Per-file handlers keep libtiff's messages off the terminal and apart
// between threads.
TIFF* Open(const char* name, const char* mode, thandle_t handle, std::string& message, TIFFReadWriteProc read,
    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffErrorHandler, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarningHandler, nullptr);
    TIFF* tif = TIFFClientOpenExt(
        name, mode, handle, read, write, seek, tiffClose, size, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr)
        throw EInvalidGraphicOperation("TIFF: " + message);
    return tif;
}

} // namespace

TIFF* OpenTiffMemory(TTiffMemory& memory, const char* mode)
{
    return Open("memory", mode, &memory, memory.Message, tiffRead, tiffWrite, tiffSeek, tiffSize);
}

TIFF* OpenTiffFile(TTiffFile& file, const char* mode)
{
    return Open("file", mode, &file, file.Message, fileRead, fileWrite, fileSeek, fileSize);
}

void PutAt(int fd, std::span<const uint8_t> bytes, int64_t offset)
{
    const char* reason = offset < 0 ? std::strerror(errno) : WriteAt(fd, bytes.data(), bytes.size(), offset);
    if (reason != nullptr)
        throw EWriteError(std::string("TIFF encoder: ") + reason);
}

void TTiffFile::Put(std::span<const uint8_t> bytes)
{
    PutAt(Fd, bytes, FileSize(Fd));
}

bool SetRgbTags(
    TIFF* tif, int width, int height, int samples, int bits, const std::optional<TResolution>& resolution)
{
    const uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
    const bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width))
        && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height))
        && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples)
        && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits)
        && (samples == 3 || TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra))
        && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
        && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
        && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW)
        && TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)
        && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (!ok || !resolution)
        return ok;
    return TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(resolution->X))
        && TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(resolution->Y))
        && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, resolution->PerInch ? RESUNIT_INCH : RESUNIT_CENTIMETER);
}
