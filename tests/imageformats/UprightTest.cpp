/*
 * Checks that Upright turns a stored picture the right way up for the eight orientations and that
 * Stored undoes it, at five bitmap depths. The tests build a zeroed bitmap with Blank, mark a
 * pixel with Set, turn the bitmap and look for the mark with Get. Get and Set work on raw scan
 * line bits, so they compare stored values and indices rather than colours.
 */
#include "platform/imageformats/common/Upright.h"
#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Pixel (x, y) of a bitmap of any depth: its bits, leftmost pixel in the high bits of a byte.
uint32_t Get(const TBitmap& bmp, int x, int y)
{
    const int bpp = BitsPerPixel(bmp.PixelFormat());
    const uint8_t* row = bmp.ScanLine(y);
    // At 4 bits, pixel 2 is in byte 1 with a shift of 8 - 4 - 0 = 4, the high half.
    if (bpp < 8)
        return (row[x * bpp / 8] >> (8 - bpp - x * bpp % 8)) & ((1u << bpp) - 1);
    uint32_t v = 0;
    std::memcpy(&v, row + x * bpp / 8, bpp / 8);
    return v;
}

// The value must fit the depth: below 8 bits a larger one would spill into the neighbouring pixels
// of the byte.
void Set(TBitmap& bmp, int x, int y, uint32_t v)
{
    const int bpp = BitsPerPixel(bmp.PixelFormat());
    uint8_t* row = bmp.ScanLine(y);
    if (bpp < 8) {
        const int shift = 8 - bpp - x * bpp % 8;
        row[x * bpp / 8]
            = static_cast<uint8_t>((row[x * bpp / 8] & ~(((1u << bpp) - 1) << shift)) | (v << shift));
        return;
    }
    std::memcpy(row + x * bpp / 8, &v, bpp / 8);
}

// Zeroes the pixels itself, so the tests don't rely on what a new bitmap contains.
TBitmap Blank(TPixelFormat format, int width, int height)
{
    TBitmap bmp;
    bmp.SetPixelFormat(format);
    bmp.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Set(bmp, x, y, 0);
    return bmp;
}

} // namespace

TEST(Upright, EveryOrientationPutsEachPixelInItsPlaceAtEveryDepth)
{
    // The upright picture is 3 x 2: a b c / d e f. Each orientation stores it
    // another way round (the EXIF orientations, worked out by hand).
    struct Case {
        int orientation;
        int width, height;
        const char* stored;
    };
    const Case cases[] = {
        { 1, 3, 2, "abcdef" },
        { 2, 3, 2, "cbafed" },
        { 3, 3, 2, "fedcba" },
        { 4, 3, 2, "defabc" },
        { 5, 2, 3, "adbecf" },
        { 6, 2, 3, "cfbead" },
        { 7, 2, 3, "fcebda" },
        { 8, 2, 3, "daebfc" },
    };
    const std::string upright = "abcdef";
    // One pixel lit at a time, so packed depths (two values only at 1 bit) show every move.
    for (const TPixelFormat format : { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit }) {
        // All bits of a pixel set. 32 bits are handled apart because shifting a 32-bit value by 32
        // is undefined.
        const uint32_t lit = BitsPerPixel(format) >= 32 ? 0xFFFFFFFFu : (1u << BitsPerPixel(format)) - 1;
        for (const Case& k : cases) {
            for (const char letter : upright) {
                TBitmap stored = Blank(format, k.width, k.height);
                // For orientation 6 the letter d is at index 5 of "cfbead", so with a width of 2
                // it is stored at (1, 2) and must end up at (0, 1).
                const int at = static_cast<int>(std::string(k.stored).find(letter));
                Set(stored, at % k.width, at / k.width, lit);
                const TBitmap turned = Upright(stored, k.orientation);
                const std::string where
                    = "format " + std::to_string(format) + ", orientation " + std::to_string(k.orientation);
                ASSERT_EQ(turned.Width(), 3) << where;
                ASSERT_EQ(turned.Height(), 2) << where;
                ASSERT_EQ(turned.PixelFormat(), format) << where;
                // Looks at all six pixels, so a mark that is lost, doubled or misplaced fails.
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(Get(turned, i % 3, i / 3), upright[i] == letter ? lit : 0u)
                        << where << ", pixel " << letter;
                // The way back must restore the stored picture pixel by pixel, with its original
                // width.
                const TBitmap back = Stored(turned, k.orientation);
                ASSERT_EQ(back.Width(), k.width) << where;
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(Get(back, i % k.width, i / k.width), Get(stored, i % k.width, i / k.width))
                        << where << ", back, pixel " << letter;
            }
        }
    }
}

TEST(Upright, IndexedPicturesKeepTheirColourTableAndOddValuesLeaveThePicture)
{
    TBitmap stored = Blank(pf4bit, 3, 2);
    std::vector<TRGBQuad> table(16);
    table[5] = TRGBQuad { 10, 20, 30, 0 };
    stored.SetColorTable(table);
    Set(stored, 2, 1, 5);
    // The 3 x 2 picture becomes 2 x 3, and the pixel at (2, 1) moves to (2 - 1 - 1, 2) = (0, 2).
    const TBitmap turned = Upright(stored, 6);
    ASSERT_EQ(turned.ColorTable().size(), 16u);
    EXPECT_EQ(turned.ColorTable()[5].rgbGreen, 20);
    EXPECT_EQ(Get(turned, 0, 2), 5u); // stored bottom right is upright bottom left: a quarter turn clockwise
    // 1 means already upright; the others lie outside 1 to 8 and must leave the picture as it is.
    for (const int orientation : { -1, 0, 1, 9, 300 }) {
        const TBitmap same = Upright(stored, orientation);
        EXPECT_EQ(same.Width(), 3) << orientation;
        EXPECT_EQ(Get(same, 2, 1), 5u) << orientation;
    }
}
