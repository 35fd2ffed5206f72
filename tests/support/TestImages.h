// Small helpers for tests: bitmaps with known pixels, temporary folders and
// whole text files.
#pragma once

#include "platform/graphics/Bitmap.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support
{

// A 24-bit bitmap whose pixel (x, y) is RGB(x*7+y, x*3+y*5, x+y*11) (mod 256),
// or the given colour everywhere.
TBitmap PatternBitmap(int width, int height, TPixelFormat format = pf24bit);
TBitmap SolidBitmap(int width, int height, TColor color, TPixelFormat format = pf24bit);
// Same size, format and pixels.
bool SamePixels(const TBitmap& a, const TBitmap& b);
// A 24-bit BMP file's 54-byte header declaring width x height and no pixels after it.
std::string BmpHeaderOnly(uint32_t width, uint32_t height);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file's whole content as bytes of text ("" when it cannot be read), and
// a file written with exactly the given text.
std::string ReadText(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);
void WriteText(const std::string& path, const std::string& text);

} // namespace testing_support
