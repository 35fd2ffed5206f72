#include "platform/imageformats/common/ReaderSupport.h"

#include "platform/core/SysUtils.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace imageformats
{

void Fail(const char* kind, const std::string& why)
{
    throw EInvalidGraphic(Format("%s is not valid: %s", kind, why.c_str()));
}

std::string Truncated(const char* kind)
{
    return Format("%s is not valid: the file is truncated", kind);
}

void FailTruncated(const char* kind)
{
    throw EInvalidGraphic(Truncated(kind));
}

void CheckImageSize(int64_t width, int64_t height)
{
    try {
        CheckBitmapSize(width, height);
    } catch (const EInvalidGraphicOperation& e) {
        throw EInvalidGraphic(e.Message);
    }
}

// Asks the system for all pages of a large fresh buffer in one call: taking
// them one fault at a time, as the first write would, costs more than
// decoding a big picture on some machines.
// Older kernels refuse the request, and the first write faults as before.
void Prefault(uint8_t* data, size_t size)
{
    constexpr size_t kWorthIt = size_t { 1 } << 20;
    constexpr int kPopulateWrite = 23; // MADV_POPULATE_WRITE, Linux 5.14
    if (size < kWorthIt)
        return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

BitmapRows::BitmapRows(int width, int height, TPixelFormat format, size_t spare)
    : width_(width)
    , height_(height)
    , format_(format)
{
    CheckImageSize(width, height);
    stride_ = static_cast<size_t>(RowStride(width, format));
    const size_t size = stride_ * static_cast<size_t>(height) + spare;
    if (size == 0)
        return;
    // From the pixel buffers, so that a batch reuses the pages of the
    // pictures before; zeroed, as readers of files cut short rely on.
    bits_ = TPixelBuffer(size);
    Prefault(bits_.data(), size);
    std::memset(bits_.data(), 0, size);
}

TBitmap BitmapRows::Finish(std::vector<TRGBQuad> table)
{
    TBitmap bitmap;
    FinishInto(bitmap, std::move(table));
    return bitmap;
}

void BitmapRows::FinishInto(TBitmap& target, std::vector<TRGBQuad> table)
{
    bits_.Shrink(stride_ * static_cast<size_t>(height_));
    target.Adopt(width_, height_, format_, std::move(bits_), std::move(table));
}

BitmapRows RowsFor(int64_t width, int64_t height, TPixelFormat format)
{
    CheckImageSize(width, height);
    return BitmapRows(static_cast<int>(width), static_cast<int>(height), format);
}

TPixelFormat IndexedFormat(int colours)
{
    if (colours <= 2)
        return pf1bit;
    if (colours <= 16)
        return pf4bit;
    return pf8bit;
}

std::vector<TRGBQuad> GreyTable(int entries, bool inverted)
{
    std::vector<TRGBQuad> table(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const uint8_t level
            = entries > 1 ? ScaleToByte(static_cast<uint32_t>(i), static_cast<uint32_t>(entries - 1)) : 0;
        const auto v = static_cast<uint8_t>(inverted ? 255 - level : level);
        table[static_cast<size_t>(i)] = TRGBQuad { v, v, v, 0 };
    }
    return table;
}

void PackIndices(const uint8_t* indices, int width, TPixelFormat format, uint8_t* row)
{
    switch (format) {
    case pf1bit:
        std::fill(row, row + (width + 7) / 8, uint8_t { 0 });
        for (int x = 0; x < width; ++x)
            row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | ((indices[x] & 1) << (7 - (x & 7))));
        break;
    case pf4bit:
        std::fill(row, row + (width + 1) / 2, uint8_t { 0 });
        for (int x = 0; x < width; ++x)
            row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | ((indices[x] & 0xF) << ((x & 1) ? 0 : 4)));
        break;
    default:
        std::copy(indices, indices + width, row);
        break;
    }
}

void MirrorRow(uint8_t* row, int width, int bytesPerPixel)
{
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    for (int l = 0, r = width - 1; l < r; ++l, --r)
        std::swap_ranges(row + l * bpp, row + (l + 1) * bpp, row + r * bpp);
}

void RegisterReader(const char* extension, const char* description, TGraphicReader read)
{
    TPicture::RegisterFileFormat(extension, description,
        [read = std::move(read)](std::span<const uint8_t> data, const std::string& fileName) {
            return Guarded([&] { return read(data, fileName); });
        });
}

TGraphicReader BitmapReader(BitmapDecoder decode)
{
    // Built on the heap straight from the decoder's result: a TBitmap
    // passed along by reference would be copied.
    return [decode](std::span<const uint8_t> data, const std::string&) -> std::unique_ptr<TGraphic> {
        return std::unique_ptr<TGraphic>(new TBitmap(decode(data)));
    };
}

} // namespace imageformats
