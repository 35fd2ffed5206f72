// The encoders against our own readers: the lossless types give back the
// pixels, JPEG comes close.
#include "cli/Encoders.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "stamp/Merge.h"
#include "support/TestImages.h"

#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::PatternBitmap;
using testing_support::SamePixels;
using testing_support::TempDir;

namespace
{

// Smooth in every channel, and different in each, as JPEG likes it.
TBitmap Gradient(int w, int h)
{
    TBitmap bitmap = PatternBitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap.SetPixel(
                x, y, RGB(static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h), 200));
    return bitmap;
}

} // namespace

TEST(Encoders, ReadBackThroughTheReaders)
{
    RegisterImageFormats();
    TempDir dir;
    // Odd widths exercise the row padding of each format.
    for (const auto& [w, h] : { std::pair { 1, 1 }, { 37, 5 }, { 256, 131 } }) {
        for (const TOutputFormat format :
            { TOutputFormat::Png, TOutputFormat::Bmp, TOutputFormat::Tiff, TOutputFormat::Jpeg }) {
            SCOPED_TRACE(std::string(OutputFormatName(format)) + " " + std::to_string(w));
            const std::string file = dir.File(std::string("x") + OutputExtension(format));
            const TBitmap source = format == TOutputFormat::Jpeg ? Gradient(w, h) : PatternBitmap(w, h);
            cli_testing::WriteFile(file, EncodeImage(source, format, 100));
            TPicture picture;
            picture.LoadFromFile(file);
            MakeBitmap24(picture);
            const TBitmap& read = picture.Bitmap();
            if (format != TOutputFormat::Jpeg) {
                EXPECT_TRUE(SamePixels(read, source));
                continue;
            }
            ASSERT_EQ(read.Width(), w);
            ASSERT_EQ(read.Height(), h);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 3 * w; ++x)
                    worst = std::max(worst, std::abs(read.ScanLine(y)[x] - source.ScanLine(y)[x]));
            EXPECT_LE(worst, 24); // a swapped channel would be off by up to 200
        }
    }
}

TEST(Encoders, TakeOnlyNonEmpty24BitBitmaps)
{
    EXPECT_THROW(EncodeImage(PatternBitmap(4, 4, pf8bit), TOutputFormat::Png), Exception);
    EXPECT_THROW(EncodeImage(TBitmap(), TOutputFormat::Jpeg), Exception);
}
