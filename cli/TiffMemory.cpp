/*
 * Lets libtiff read and write a TIFF that lives in memory. The open call passes a set of callbacks
 * and the address of one TTiffMemory, which comes back to them as the handle. Reads, writes and
 * seeks share its Position, and errors are gathered in its Message. That object must therefore
 * stay in place until the TIFF is closed. The tag setter then describes the picture on the opened
 * file before any pixels are written.
 */
#include "cli/TiffMemory.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

// What reads see: the caller's bytes, or what has been written so far.
std::span<const uint8_t> Readable(const TTiffMemory& m)
{
    // The first written byte switches reads, end-relative seeks and the reported size from Source
    // to Data.
    return m.Data.empty() ? m.Source : std::span<const uint8_t>(m.Data);
}

// A growable memory file for libtiff, which seeks back to write its directory.
tsize_t tiffRead(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* m = static_cast<TTiffMemory*>(h);
    const auto bytes = Readable(*m);
    // The position may lie past the end after a seek. Returning here also keeps the subtraction
    // below from wrapping. With 100 bytes and Position 90, a request for 20 copies 10.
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
    // Grows but never shrinks, so patching earlier bytes keeps what follows them. With 8 bytes
    // held, writing 4 at Position 4 ends at 8 and only overwrites. After a seek past the end,
    // resize fills the gap with zeros.
    if (end > m->Data.size())
        m->Data.resize(end);
    std::memcpy(m->Data.data() + m->Position, buffer, static_cast<size_t>(size));
    m->Position = end;
    return size;
}

toff_t tiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<TTiffMemory*>(h);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(m->Position);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(Readable(*m).size());
    // toff_t is unsigned, so a backward offset arrives as a huge number and the cast makes it
    // negative again: SEEK_END with -10 on 100 bytes gives 90.
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    m->Position = static_cast<toff_t>(target);
    return m->Position;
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
    // Zero tells libtiff that no mapping is available, so it uses the read callback instead.
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t)
{
}

int tiffErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Only the first message is kept, as later ones tend to follow from it. Text beyond 511
    // characters is cut.
    if (user != nullptr && static_cast<std::string*>(user)->empty())
        *static_cast<std::string*>(user) = text;
    // A nonzero result marks the message as handled, so libtiff does not pass it to its global
    // handler.
    return 1;
}

int tiffWarningHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

} // namespace

TIFF* OpenTiffMemory(TTiffMemory& memory, const char* mode)
{
    // Per-file handlers keep libtiff's messages off the terminal and apart
    // between threads.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw EOutOfMemory(msg::OutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffErrorHandler, &memory.Message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarningHandler, nullptr);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
        tiffMap, tiffUnmap, options);
    // libtiff copies the handlers while opening, so the options can go at once, whether or not the
    // open succeeded.
    TIFFOpenOptionsFree(options);
    if (tif == nullptr)
        throw EInvalidGraphicOperation("TIFF: " + memory.Message);
    return tif;
}

bool SetRgbTags(
    TIFF* tif, int width, int height, int samples, int bits, const std::optional<TResolution>& resolution)
{
    const uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
    // The chain stops at the first refused tag, and its order matters. The predictor tag exists
    // only once LZW is chosen, and the default strip size is worked out from the width, samples
    // and bits set before it.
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
