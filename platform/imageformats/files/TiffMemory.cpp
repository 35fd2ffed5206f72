/*
 * Gives libtiff a growing vector or an open descriptor to work on, both through ReadAt, WriteAt
 * and End. System errors travel as a reason string from the free WriteAt: TTiffFile keeps it in
 * Message, while PutAt raises it. The openers share one Open, which turns libtiff's null handle
 * into an exception.
 */
#include "platform/imageformats/files/TiffMemory.h"

#include "platform/core/Exception.h"
#include "platform/core/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

int64_t TTiffMemory::ReadAt(void* out, size_t size, uint64_t offset)
{
    return static_cast<int64_t>(CopyOut(Data, out, size, offset));
}

bool TTiffMemory::WriteAt(const void* data, size_t size, uint64_t offset)
{
    const size_t end = static_cast<size_t>(offset) + size;
    // A write past the end grows the vector and resize zeroes the gap: with 10 bytes held, 4 bytes
    // at offset 20 make 24, of which 10 to 19 are zero. A write inside leaves the size alone.
    if (end > Data.size())
        Data.resize(end);
    std::memcpy(Data.data() + offset, data, size);
    return true;
}

int64_t TTiffMemory::End()
{
    return static_cast<int64_t>(Data.size());
}

// --- an open file -----------------------------------------------------------

int64_t FileSize(int fd)
{
    struct stat st {
    };
    // On failure errno stays set by fstat; PutAt and AppendTable read it for their message.
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

const char* WriteAt(int fd, const uint8_t* data, size_t size, int64_t offset)
{
    const TIoResult r = WriteFullyAt(fd, data, size, static_cast<off_t>(offset));
    return r.Complete(size) ? nullptr : std::strerror(r.error);
}

int64_t TTiffFile::ReadAt(void* out, size_t size, uint64_t offset)
{
    const TIoResult r = ReadFullyAt(Fd, out, size, static_cast<off_t>(offset));
    // Only an error gives -1; a read that meets the end of the file returns the shorter count.
    return r.error != 0 ? -1 : static_cast<int64_t>(r.done);
}

bool TTiffFile::WriteAt(const void* data, size_t size, uint64_t offset)
{
    // Reports success, so libtiff carries on as if the bytes had been written.
    if (Discard)
        return true;
    // The :: is needed: inside the class, plain WriteAt would find only the member. The reason is
    // copied into Message at once, as strerror's text may not outlive the next call.
    const char* reason = ::WriteAt(Fd, static_cast<const uint8_t*>(data), size, static_cast<int64_t>(offset));
    // The first reason is kept; later failures do not replace it.
    if (reason != nullptr && Message.empty())
        Message = reason;
    return reason == nullptr;
}

int64_t TTiffFile::End()
{
    // Dropped writes may have gone past the end the file really has.
    const int64_t end = FileSize(Fd);
    // With 1000 bytes in the file and Position at 1500, End is 1500 while discarding and 1000
    // otherwise. A failed FileSize stays -1 either way.
    return Discard && end >= 0 ? std::max(end, static_cast<int64_t>(Position)) : end;
}

namespace
{

TIFF* Open(TTiffIo& io, const char* name, const char* mode)
{
    TIFF* tif = OpenTiff(io, name, mode);
    if (tif == nullptr)
        throw EInvalidGraphicOperation("TIFF: " + io.Message);
    return tif;
}

} // namespace

TIFF* OpenTiffMemory(TTiffMemory& memory, const char* mode)
{
    return Open(memory, "memory", mode);
}

TIFF* OpenTiffBytes(TTiffBytes& bytes)
{
    // Read through ReadAt, as every other TIFF we open ("m": not mapped).
    return Open(bytes, "memory", "rm");
}

TIFF* OpenTiffFile(TTiffFile& file, const char* mode)
{
    return Open(file, "file", mode);
}

void PutAt(int fd, std::span<const uint8_t> bytes, int64_t offset)
{
    // A negative offset is a failed FileSize passed straight in, so errno must still be the one
    // fstat left.
    const char* reason = offset < 0 ? std::strerror(errno) : WriteAt(fd, bytes.data(), bytes.size(), offset);
    if (reason != nullptr)
        throw EWriteError(std::string("TIFF encoder: ") + reason);
}

void TTiffFile::Put(std::span<const uint8_t> bytes)
{
    // Goes straight to the descriptor, so Discard does not stop it.
    PutAt(Fd, bytes, FileSize(Fd));
}

bool SetRgbTags(
    TIFF* tif, int width, int height, int samples, int bits, const std::optional<TResolution>& resolution)
{
    const uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
    // Stops at the first tag libtiff refuses. The order matters: the predictor tag is known only
    // once LZW is set, and the default strip size is worked out from the width, samples and bits
    // set before it.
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
    // An unknown resolution is no failure: the tags are simply left out.
    if (!ok || !resolution)
        return ok;
    return TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(resolution->X))
        && TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(resolution->Y))
        && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, resolution->PerInch ? RESUNIT_INCH : RESUNIT_CENTIMETER);
}
