// The cross lines, on 24-bit bitmaps, 32-bit ones and 16-bit samples: the
// pixels each line reaches, worked out by hand from Bresenham's walk that
// stops before the end point (the diagonals run from (0, 0) to (W, H) and
// from (W, 0) to (0, H); the vertical line stands at W/2 rounded, ties to
// even, the horizontal one at H div 2).
#include "stamp/Stamp.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace
{

struct Case {
    int width, height, mode;
    const char* rows; // row after row, 'X' for grey
};

const Case kCases[] = {
    { 5, 3, 1,
        "X...."
        ".XXXX"
        ".XXXX" },
    { 5, 3, 2,
        "..X.."
        "XXXXX"
        "..X.." },
    { 5, 3, 3,
        "X.X.."
        "XXXXX"
        ".XXXX" },
    { 2, 5, 1,
        "X."
        "X."
        ".X"
        ".X"
        "X." },
    { 1, 1, 3, "X" },
    { 4, 1, 2, "XXXX" }, // X = 2, Y = 0: the row is the whole picture
    { 3, 2, 0,
        "..."
        "..." },
};

// The rows of 'X' and '.' as a picture shows them: grey or not.
template <typename Grey> std::string Mask(int width, int height, Grey isGrey)
{
    std::string rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows += isGrey(x, y) ? 'X' : '.';
    return rows;
}

} // namespace

TEST(CrossLines, BitmapsOf24And32Bits)
{
    for (const Case& c : kCases)
        for (const TPixelFormat format : { pf24bit, pf32bit }) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode "
                + std::to_string(c.mode) + (format == pf32bit ? " 32-bit" : " 24-bit"));
            TBitmap picture = SolidBitmap(c.width, c.height, RGB(10, 20, 30), format);
            DrawCrosses(picture, c.mode);
            EXPECT_EQ(Mask(c.width, c.height, [&](int x, int y) { return picture.GetPixel(x, y) == clGray; }),
                c.rows);
            EXPECT_EQ(Mask(c.width, c.height,
                          [&](int x, int y) {
                              const TColor p = picture.GetPixel(x, y);
                              return p != clGray && p != RGB(10, 20, 30);
                          }),
                std::string(static_cast<size_t>(c.width) * c.height, '.'));
        }
}

TEST(CrossLines, SixteenBitSamplesGetGrey128Times257AndKeepTheirAlpha)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(
            std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode));
        const std::vector<uint16_t> plain = { 1000, 2000, 3000, 4000 };
        std::vector<uint16_t> samples;
        for (int i = 0; i < c.width * c.height; ++i)
            samples.insert(samples.end(), plain.begin(), plain.end());
        DrawCrosses(TDeepPixels { samples.data(), c.width, c.height, 4, 4 * c.width, 0 }, c.mode);
        const auto at = [&](int x, int y) {
            const auto p = samples.begin() + 4 * (y * c.width + x);
            return std::vector<uint16_t>(p, p + 4);
        };
        const std::vector<uint16_t> grey = { 32896, 32896, 32896, 4000 };
        EXPECT_EQ(Mask(c.width, c.height, [&](int x, int y) { return at(x, y) == grey; }), c.rows);
        EXPECT_EQ(Mask(c.width, c.height, [&](int x, int y) { return at(x, y) != plain; }), c.rows);
    }
}
