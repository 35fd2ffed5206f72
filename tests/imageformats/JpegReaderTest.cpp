#include "Encoders.h"
#include "ReaderTestSupport.h"

#include "platform/imageformats/common/CommonReaders.h"

#include <algorithm>
#include <cstdlib>

using namespace readertest;

namespace
{

// Largest channel difference between a bitmap and one colour everywhere.
int maxDifference(const TBitmap& bmp, TColor colour)
{
    int worst = 0;
    for (TColor c : Pixels(bmp))
        for (int shift : { 0, 8, 16 })
            worst = std::max(worst, std::abs(int((c >> shift) & 0xFF) - int((colour >> shift) & 0xFF)));
    return worst;
}

std::vector<uint8_t> solid(int width, int height, std::initializer_list<uint8_t> sample)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < width * height; ++i)
        out.insert(out.end(), sample);
    return out;
}

} // namespace

TEST(JpegReader, ColourGreyAndCmykToTwentyFourBits)
{
    struct Case {
        const char* name;
        int components;
        std::initializer_list<uint8_t> sample;
        bool adobe;
        bool progressive;
        TColor colour;
    };
    const Case cases[] = {
        { "rgb", 3, { 200, 40, 90 }, true, false, RGB(200, 40, 90) },
        { "progressive", 3, { 10, 220, 130 }, true, true, RGB(10, 220, 130) },
        { "grey", 1, { 77 }, true, false, RGB(77, 77, 77) },
        // Adobe stores CMYK inverted: 255 is no ink. Magenta and yellow ink make red.
        { "adobe cmyk", 4, { 255, 0, 0, 255 }, true, false, clRed },
        // Without the marker the values are ink amounts; 50% black halves white.
        { "plain cmyk", 4, { 0, 0, 0, 128 }, false, false, RGB(127, 127, 127) },
    };
    for (const Case& c : cases) {
        const TBitmap bmp = DecodeJpeg(
            encoders::EncodeJpeg(19, 11, c.components, solid(19, 11, c.sample), 100, c.adobe, c.progressive));
        EXPECT_EQ(bmp.PixelFormat(), pf24bit) << c.name;
        EXPECT_EQ(bmp.Width(), 19) << c.name;
        EXPECT_EQ(bmp.Height(), 11) << c.name;
        EXPECT_LE(maxDifference(bmp, c.colour), 2) << c.name;
    }
}

TEST(JpegReader, DamagedFilesFailCleanly)
{
    std::vector<uint8_t> samples;
    for (int i = 0; i < 24 * 16; ++i)
        samples.insert(samples.end(), { uint8_t(i * 7), uint8_t(i * 3), uint8_t(i) });
    const std::vector<uint8_t> file = encoders::EncodeJpeg(24, 16, 3, samples, 90);
    // A file cut anywhere before its end-of-image marker is refused, not shown half grey.
    ExpectEveryTruncationFails(std::span(file).first(file.size() - 2), DecodeJpeg, 7);
    ExpectCorruptionIsContained(file, DecodeJpeg);
    EXPECT_THROW(DecodeJpeg(std::vector<uint8_t> { 0xFF, 0xD8, 0xFF }), EInvalidGraphic);
    EXPECT_THROW(DecodeJpeg(std::vector<uint8_t> { 0x89, 'P', 'N', 'G' }), EInvalidGraphic);

    // A few hundred bytes declaring 16000 x 16000 progressive pixels stop
    // where the data stops, before the library fills the whole image.
    std::vector<uint8_t> small = encoders::EncodeJpeg(16, 16, 3, solid(16, 16, { 9, 8, 7 }), 90, true, true);
    const uint8_t progressiveFrame[] = { 0xFF, 0xC2 };
    const auto sof = std::search(small.begin(), small.end(), progressiveFrame, progressiveFrame + 2);
    ASSERT_NE(sof, small.end());
    const size_t at = static_cast<size_t>(sof - small.begin()) + 5;
    small[at] = small[at + 2] = 0x3E; // height and width 0x3E80 = 16000
    small[at + 1] = small[at + 3] = 0x80;
    small.resize(std::min<size_t>(small.size(), at + 400));
    EXPECT_THROW(DecodeJpeg(small), EInvalidGraphic);

    // A progressive file of over a thousand scans is refused rather than
    // decoded again and again.
    const std::vector<uint8_t> scans
        = encoders::EncodeJpeg(8, 8, 3, solid(8, 8, { 1, 2, 3 }), 90, true, true, true);
    EXPECT_THROW(DecodeJpeg(scans), EInvalidGraphic);
}
