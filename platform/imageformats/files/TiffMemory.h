// TIFF files for libtiff, which seeks back to write its directory: one in
// memory and one in an open file; and the tags we write.
#pragma once

#include "platform/imageformats/common/TiffIo.h"
#include "platform/imageformats/files/Encoders.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A growable memory file that libtiff writes and reads back.
class TTiffMemory : public TTiffIo
{
public:
    std::vector<uint8_t> Data; // what is written

    int64_t ReadAt(void* out, size_t size, uint64_t offset) override;
    bool WriteAt(const void* data, size_t size, uint64_t offset) override;
    int64_t End() override;
};

// mode: libtiff's ("wm" writes Data and reads it back). Raises with libtiff's
// message when it cannot be opened.
TIFF* OpenTiffMemory(TTiffMemory& memory, const char* mode);
// A TIFF file's bytes, read; raises as OpenTiffMemory does.
TIFF* OpenTiffBytes(TTiffBytes& bytes);

// An open file that libtiff reads and writes at its own offsets; the file
// stays open when libtiff closes it. Message also takes the system's reason.
class TTiffFile : public TTiffIo
{
public:
    explicit TTiffFile(int fd)
        : Fd(fd)
    {
    }
    int Fd;
    bool Discard = false; // writes from now on are dropped

    // Writes bytes at the file's end; raises EWriteError when it cannot.
    void Put(std::span<const uint8_t> bytes);

    int64_t ReadAt(void* out, size_t size, uint64_t offset) override;
    bool WriteAt(const void* data, size_t size, uint64_t offset) override;
    int64_t End() override;
};

// Writes all bytes at offset; the system's reason when it cannot.
const char* WriteAt(int fd, const uint8_t* data, size_t size, int64_t offset);
// The same, raising EWriteError ("TIFF encoder: reason") when it cannot.
void PutAt(int fd, std::span<const uint8_t> bytes, int64_t offset);
// The size of the open file, -1 when it cannot be learned.
int64_t FileSize(int fd);

// mode: libtiff's ("a" adds a picture to the TIFF in the file).
TIFF* OpenTiffFile(TTiffFile& file, const char* mode);

// The tags of an RGB (samples 3) or RGBA (4, straight alpha) picture as we
// write it: upright, LZW with prediction, with the resolution when known.
bool SetRgbTags(
    TIFF* tif, int width, int height, int samples, int bits, const std::optional<TResolution>& resolution);
