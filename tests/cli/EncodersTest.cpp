// The encoders against our own readers: the lossless types give back the
// pixels, JPEG comes close.
#include "platform/imageformats/files/Encoders.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "stamp/Merge.h"
#include "support/TestImages.h"

#include "CliTestSupport.h"
#include "platform/graphics/Bitmap24.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>

#include <fcntl.h>
#include <unistd.h>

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

namespace
{

// A new file that an encoder may also seek in.
class TFileSink : public TByteSink
{
public:
    explicit TFileSink(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }
    ~TFileSink() override { ::close(fd_); }
    void Put(std::span<const uint8_t> bytes) override
    {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int File() const override { return fd_; }

private:
    int fd_;
};

} // namespace

// Into a file, a TIFF's strips go after a small TIFF of the same layout,
// whose first directory then describes them. Here ImageMagick wrote that
// small TIFF, in either byte order, with a description of its own that must
// stay; Pillow reads the result.
TEST(Encoders, TiffIntoAFileTakesOverTheFirstDirectoryOfItsHead)
{
    TempDir dir;
    const TBitmap picture = PatternBitmap(301, 203); // many strips, odd row length
    for (const std::string order : { "LSB", "MSB" }) {
        SCOPED_TRACE(order);
        const auto made = cli_testing::RunTool("convert",
            { "-size", "1x1", "xc:black", "-type", "TrueColor", "-depth", "8", "-endian", order, "-compress",
                "LZW", "-define", "tiff:predictor=2", "-set", "comment", "kept note", "head.tif" },
            dir.Path());
        ASSERT_EQ(made.ExitCode, 0) << made.Err;
        const std::vector<uint8_t> head = cli_testing::ReadFile(dir.Path() / "head.tif");
        TEncodeSettings settings;
        settings.TiffHead = head;
        {
            TFileSink sink(dir.File("out.tif"));
            EncodeImage(picture, TOutputFormat::Tiff, kDefaultJpegQuality, settings, sink);
        }
        const auto read = cli_testing::RunTool("/usr/bin/python3",
            { "-c",
                "from PIL import Image\n"
                "im = Image.open('out.tif')\n"
                "print(im.size, im.tag_v2.get(270), im.tag_v2.get(273) is not None)\n"
                "open('out.rgb', 'wb').write(im.convert('RGB').tobytes())\n" },
            dir.Path());
        ASSERT_EQ(read.ExitCode, 0) << read.Err;
        EXPECT_EQ(read.Out, "(301, 203) kept note True\n");
        const std::vector<uint8_t> rgb = cli_testing::ReadFile(dir.Path() / "out.rgb");
        ASSERT_EQ(rgb.size(), size_t { 301 } * 203 * 3);
        size_t wrong = 0;
        for (int y = 0; y < 203; ++y)
            for (int x = 0; x < 301; ++x) {
                const uint8_t* bgr = picture.ScanLine(y) + 3 * x;
                const uint8_t* got = rgb.data() + (size_t { 301 } * y + x) * 3;
                wrong += got[0] != bgr[2] || got[1] != bgr[1] || got[2] != bgr[0];
            }
        EXPECT_EQ(wrong, 0u);
    }
}

// Huffman tables made for the picture need all its coefficients held at
// once: up to 64 MiB of them (4:2:0 takes 3 bytes a pixel), beyond that
// the standard's tables (its Annex K.3 luminance DC table) are written.
TEST(Encoders, JpegTablesAreMadeForThePictureWhileItsCoefficientsAreSmall)
{
    static const uint8_t standardDc[] = { 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 };
    for (const auto& [side, standard] : { std::pair { 4728, false }, { 4736, true } }) {
        SCOPED_TRACE(side);
        const std::vector<uint8_t> jpeg = EncodeImage(PatternBitmap(side, side), TOutputFormat::Jpeg, 80);
        const auto head = std::span(jpeg).first(std::min<size_t>(jpeg.size(), 4096));
        const bool found = std::search(head.begin(), head.end(), std::begin(standardDc), std::end(standardDc))
            != head.end();
        EXPECT_EQ(found, standard);
    }
}
