/*
 * Connects libtiff to a TTiffIo store. OpenTiff passes the store both as client handle and as the
 * error handler's user data, so the callbacks keep no state of their own. SeekProc sets Position,
 * and ReadProc and WriteProc transfer there and advance it.
 */
#include "platform/imageformats/common/TiffIo.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool TTiffIo::WriteAt(const void*, size_t, uint64_t)
{
    return false;
}

size_t CopyOut(std::span<const uint8_t> bytes, void* out, size_t size, uint64_t offset)
{
    // Checked first so that the subtraction below cannot wrap. With 10 bytes, offset 8 and size 4
    // copy 2 bytes; offset 12 copies none.
    if (offset >= bytes.size())
        return 0;
    const size_t n = std::min<uint64_t>(size, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, n);
    return n;
}

int64_t TTiffBytes::ReadAt(void* out, size_t size, uint64_t offset)
{
    return static_cast<int64_t>(CopyOut(bytes_, out, size, offset));
}

namespace
{

TTiffIo& Io(thandle_t handle)
{
    // Valid because OpenTiff converts a TTiffIo*, not a derived pointer, to the handle.
    return *static_cast<TTiffIo*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t size)
{
    TTiffIo& io = Io(handle);
    if (size <= 0)
        return 0;
    const int64_t n = io.ReadAt(out, static_cast<size_t>(size), io.Position);
    if (n < 0)
        return -1;
    // Advances by what was read, not what was asked, so a short read leaves Position where the
    // data stopped.
    io.Position += static_cast<toff_t>(n);
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size)
{
    TTiffIo& io = Io(handle);
    if (size < 0 || !io.WriteAt(data, static_cast<size_t>(size), io.Position))
        return -1;
    io.Position += static_cast<toff_t>(size);
    return size;
}

// Offsets are unsigned: a move back arrives wrapped, and a place before the
// start, or after an end that cannot be learned, fails. Past the end is
// allowed, as for a file; reads there find nothing.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    TTiffIo& io = Io(handle);
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(io.Position)
        : whence == SEEK_END                ? io.End()
                                            : 0;
    const int64_t target = base + static_cast<int64_t>(offset);
    // base needs its own test: an unknown end of -1 plus an offset of 5 would pass as 4. On
    // failure Position stays unchanged.
    if (base < 0 || target < 0)
        return static_cast<toff_t>(-1);
    io.Position = static_cast<toff_t>(target);
    return io.Position;
}

int CloseProc(thandle_t)
{
    return 0; // the store belongs to the caller
}

toff_t SizeProc(thandle_t handle)
{
    // An unknown end (-1) becomes 0, as the unsigned cast would otherwise report an enormous file.
    return static_cast<toff_t>(std::max<int64_t>(Io(handle).End(), 0));
}

// libtiff never writes through a map, so read-only bytes are handed out as they are.
int MapProc(thandle_t handle, void** base, toff_t* size)
{
    const std::span<const uint8_t> bytes = Io(handle).Mapped();
    // Returning 0 makes libtiff fall back to ReadProc.
    if (bytes.empty())
        return 0;
    *base = const_cast<uint8_t*>(bytes.data());
    *size = bytes.size();
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t)
{
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    TTiffIo& io = Io(user);
    // Later errors are dropped, and a reason the store has already put in Message survives.
    if (io.Message.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        io.Message = text;
        io.Module = module ? module : "";
    }
    // Nonzero tells libtiff the message is handled, so its global handler is not called.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

} // namespace

TIFF* OpenTiff(TTiffIo& io, const char* name, const char* mode, tmsize_t maxAllocation)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    if (maxAllocation > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &io);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
    TIFF* tif = TIFFClientOpenExt(
        name, mode, &io, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
    // libtiff has copied the settings by now; only io must outlive the TIFF.
    TIFFOpenOptionsFree(options);
    return tif;
}
