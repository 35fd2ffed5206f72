/*
 * Makes and compares bitmaps with known pixels, and gives tests scratch folders, whole-file reads
 * and writes and a bare BMP header.
 */
#include "support/TestImages.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace testing_support
{

TBitmap PatternBitmap(int width, int height, TPixelFormat format)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetWidth(width);
    bmp.SetHeight(height);
    for (int y = 0; y < height; ++y) {
        // Rows hold blue, green, red, three bytes a pixel, which is why the bitmap is filled as
        // pf24bit and converted only afterwards. Pixel (1, 2) gets blue 23, green 13, red 9.
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(x + y * 11);
            row[3 * x + 1] = static_cast<uint8_t>(x * 3 + y * 5);
            row[3 * x + 2] = static_cast<uint8_t>(x * 7 + y);
        }
    }
    bmp.SetPixelFormat(format);
    return bmp;
}

TBitmap SolidBitmap(int width, int height, TColor color, TPixelFormat format)
{
    TBitmap bmp;
    bmp.SetPixelFormat(format);
    bmp.SetWidth(width);
    bmp.SetHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bmp.SetPixel(x, y, color);
    return bmp;
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    // Covers the bytes that hold pixels, not the padding that fills out a row: 5 pixels at 24 bits
    // are 15 bytes.
    const size_t bytes = static_cast<size_t>((a.Width() * BitsPerPixel(a.PixelFormat()) + 7) / 8);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0)
            return false;
    return true;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vstest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        std::abort();
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string BmpHeaderOnly(uint32_t width, uint32_t height)
{
    // Numbers are little-endian. Both the file size and the pixel offset say 54, so the header
    // promises width x height pixels but the file ends where they would start.
    std::string header(54, '\0');
    const auto put32 = [&](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i)
            header[at + i] = static_cast<char>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    header[26] = 1;
    header[28] = 24;
    return header;
}

} // namespace testing_support
