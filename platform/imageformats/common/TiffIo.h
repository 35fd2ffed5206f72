// libtiff over our own I/O: one set of client procedures for every TIFF we
// open, whether its bytes are in memory or in an open file, read or written.
// libtiff's messages are kept per file (never printed, nothing global
// changes), so each caller words its own error from them.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Where a TIFF's bytes are. libtiff moves Position as it reads, writes and seeks.
class TTiffIo
{
public:
    virtual ~TTiffIo() = default;

    // Up to size bytes from offset into out: how many (0 at the end), -1 when they cannot be read.
    virtual int64_t ReadAt(void* out, size_t size, uint64_t offset) = 0;
    // All size bytes at offset; false when they cannot be written (read-only stores).
    virtual bool WriteAt(const void* data, size_t size, uint64_t offset);
    // The end, for seeks from it and libtiff's size checks; -1 when it cannot be learned.
    virtual int64_t End() = 0;
    // Bytes libtiff may read in place (a mode without "m"); empty: read through ReadAt.
    virtual std::span<const uint8_t> Mapped() { return {}; }

    toff_t Position = 0;
    std::string Message; // libtiff's first error, or a store's own reason
    std::string Module; // the libtiff function that gave Message ("" when none)
};

// Bytes in memory, not copied, read only; libtiff may map them.
class TTiffBytes : public TTiffIo
{
public:
    explicit TTiffBytes(std::span<const uint8_t> bytes)
        : bytes_(bytes)
    {
    }
    std::span<const uint8_t> Bytes() const { return bytes_; }
    int64_t ReadAt(void* out, size_t size, uint64_t offset) override;
    int64_t End() override { return static_cast<int64_t>(bytes_.size()); }
    std::span<const uint8_t> Mapped() override { return bytes_; }

private:
    std::span<const uint8_t> bytes_;
};

// Copies what lies at offset of bytes into out, up to size: how many.
size_t CopyOut(std::span<const uint8_t> bytes, void* out, size_t size, uint64_t offset);

// Opens the TIFF over io with libtiff's mode ("r", "rm", "wm", "a"...). name
// is the file's name in libtiff's messages; maxAllocation caps any single
// allocation libtiff makes (0: libtiff's own rule). nullptr when libtiff
// cannot open it, io.Message saying why; raises EOutOfMemory. io must stay
// where it is until the TIFF is closed.
TIFF* OpenTiff(TTiffIo& io, const char* name, const char* mode, tmsize_t maxAllocation = 0);

struct TTiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;
