/*
 * Checks bitmaps, their BMP encoding, drawing on their canvas and the swap of colour bytes in a
 * row, by building small pictures and reading pixels, rows or file bytes back. Drawing goes
 * through Canvas() and is read with GetPixel on the same bitmap, so what is drawn must be in the
 * bitmap at once, with no closing step. Each test builds its own pictures, so none depends on
 * another having run.
 */
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelRows.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(Bitmap, ScanLineOutsideRowsRaises)
{
    // Three rows make 0 and 2 the outermost valid indexes; -1 and 3 are the nearest ones outside.
    TBitmap bmp = PatternBitmap(4, 3);
    EXPECT_NO_THROW(bmp.ScanLine(0));
    EXPECT_NO_THROW(bmp.ScanLine(2));
    for (int y : { -1, 3 }) {
        try {
            bmp.ScanLine(y);
            FAIL() << "row " << y;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "Scan line index out of range");
        }
    }
}

TEST(Bitmap, WidthThenHeightKeepsPixelsAndFillsWhite)
{
    TBitmap bmp = PatternBitmap(3, 2);
    const TColor kept = bmp.GetPixel(1, 1);
    // The picture goes from 3 x 2 to 5 x 2 to 5 x 4, so the kept pixel must survive two resizes.
    // Afterwards (4, 3) is the new far corner and x = 5 is the first column outside.
    bmp.SetWidth(5);
    bmp.SetHeight(4);
    EXPECT_EQ(bmp.GetPixel(1, 1), kept);
    EXPECT_EQ(bmp.GetPixel(4, 3), clWhite);
    EXPECT_EQ(bmp.GetPixel(5, 0), clNoColor);
}

TEST(Bitmap, PixelFormatConversionsKeepTheImage)
{
    // Every direct format holds these colours exactly.
    const TColor colours[] = { clBlack, clWhite, clRed, RGB(0, 255, 0), clBlue };
    for (TPixelFormat format : { pf15bit, pf16bit, pf24bit, pf32bit, pf8bit, pf4bit, pf1bit }) {
        TBitmap bmp = SolidBitmap(5, 1, clWhite);
        for (int x = 0; x < 5; ++x)
            bmp.SetPixel(x, 0, colours[x]);
        bmp.SetPixelFormat(format);
        // Back to 24 bits, so that what is compared is the colour the format in between was able
        // to hold.
        bmp.SetPixelFormat(pf24bit);
        for (int x = 0; x < 5; ++x) {
            // One bit a pixel leaves room for two colours, so there only black at 0 and white at 1
            // are checked; from x = 2 on the pixel is compared with itself.
            const TColor want = format == pf1bit && x >= 2 && x != 1 ? bmp.GetPixel(x, 0) : colours[x];
            EXPECT_EQ(bmp.GetPixel(x, 0), want) << "format " << format << " x " << x;
        }
    }
}

TEST(Bitmap, SamePixelFormatChangesNothing)
{
    TBitmap bmp = PatternBitmap(7, 5);
    const uint8_t* before = bmp.ScanLine(0);
    bmp.SetPixelFormat(pf24bit);
    // The same row address shows that the pixels were not moved to a new buffer.
    EXPECT_EQ(bmp.ScanLine(0), before);
}

TEST(Bitmap, BmpFileRoundTrip)
{
    for (TPixelFormat format : { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit }) {
        // At 13 pixels a row ends inside a byte for 1 and 4 bits, and needs padding to a multiple
        // of four bytes in every format but 32 bits.
        TBitmap bmp = PatternBitmap(13, 7, format);
        TBitmap back = DecodeBmp(EncodeBmp(bmp));
        EXPECT_TRUE(SamePixels(bmp, back)) << "format " << format;
    }
}

TEST(Bitmap, BmpHeaderOf24BitBitmap)
{
    const std::vector<uint8_t> file = EncodeBmp(PatternBitmap(254, 58));
    auto u32
        = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
    // A row is 254 * 3 = 762 bytes, padded to 764; 58 rows make 44312, and the 54 bytes of headers
    // bring the file to 44366.
    ASSERT_EQ(file.size(), 44366u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(u32(2), 44366u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 254u);
    EXPECT_EQ(u32(22), 58u);
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 24);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 44312u);
    for (size_t at : { 38u, 42u, 46u, 50u })
        EXPECT_EQ(u32(at), 0u);
}

TEST(Bitmap, DamagedBmpIsNotValid)
{
    std::vector<uint8_t> file = EncodeBmp(PatternBitmap(9, 9));
    // A row takes 28 bytes here, so losing 10 leaves the last one incomplete.
    file.resize(file.size() - 10);
    EXPECT_THROW(DecodeBmp(file), EInvalidGraphic);
    EXPECT_THROW(DecodeBmp(std::vector<uint8_t> { 'B', 'M', 1 }), EInvalidGraphic);
}

TEST(Bitmap, SizeLimitBeforeAllocation)
{
    TBitmap bmp;
    EXPECT_THROW(bmp.SetWidth(70000), EInvalidGraphicOperation);
    // This width is accepted while there is no such height; both together would be 4294836225
    // pixels.
    bmp.SetWidth(65535);
    EXPECT_THROW(bmp.SetHeight(65535), EInvalidGraphicOperation);
}

TEST(Canvas, LineLeavesOutItsEndPointAndClips)
{
    TBitmap bmp = SolidBitmap(7, 7, clWhite);
    TCanvas& c = bmp.Canvas();
    c.Pen.Color = clGray;
    c.MoveTo(4, 0);
    c.LineTo(4, 7);
    c.MoveTo(0, 3);
    c.LineTo(3, 3);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(bmp.GetPixel(4, y), clGray);
    EXPECT_EQ(bmp.GetPixel(2, 3), clGray);
    // The line from x = 0 to 3 sets 0, 1 and 2 only.
    EXPECT_EQ(bmp.GetPixel(3, 3), clWhite);
    // A diagonal from corner to corner lights the main diagonal.
    TBitmap d = SolidBitmap(5, 5, clWhite);
    d.Canvas().Pen.Color = clBlack;
    d.Canvas().MoveTo(0, 0);
    d.Canvas().LineTo(5, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.GetPixel(i, i), clBlack);
    // Both ends lie outside the picture. The diagonal touched row 2 only at x = 2, so black at 0
    // and 4 must come from this line.
    d.Canvas().MoveTo(-100, 2);
    d.Canvas().LineTo(100, 2);
    EXPECT_EQ(d.GetPixel(0, 2), clBlack);
    EXPECT_EQ(d.GetPixel(4, 2), clBlack);
}

TEST(Canvas, DrawAtNaturalSizeCopiesAndTransparencyLeavesOut)
{
    TBitmap src = PatternBitmap(6, 4);
    TBitmap dst = SolidBitmap(10, 10, clWhite);
    dst.Canvas().Draw(2, 3, src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(dst.GetPixel(x + 2, y + 3), src.GetPixel(x, y));
    TBitmap keyed = SolidBitmap(2, 2, clRed);
    keyed.SetPixel(1, 0, clBlue);
    // No key colour is named: red, which fills every pixel but (1, 0), is the one left out.
    keyed.SetTransparent(true);
    TBitmap target = SolidBitmap(2, 2, clWhite);
    target.Canvas().Draw(0, 0, keyed);
    EXPECT_EQ(target.GetPixel(0, 0), clWhite);
    EXPECT_EQ(target.GetPixel(1, 0), clBlue);
}

TEST(Canvas, FrameRectAndPixels)
{
    TBitmap bmp = SolidBitmap(5, 4, clWhite);
    bmp.Canvas().Brush.Color = clRed;
    // The right and bottom edges are exclusive, so the frame's last corner is (4, 3).
    bmp.Canvas().FrameRect(Rect(0, 0, 5, 4));
    EXPECT_EQ(bmp.Canvas().Pixels(0, 0), clRed);
    EXPECT_EQ(bmp.Canvas().Pixels(4, 3), clRed);
    EXPECT_EQ(bmp.Canvas().Pixels(2, 2), clWhite);
    EXPECT_EQ(bmp.Canvas().Pixels(5, 0), -1);
}

// Decoders' red-green-blue rows become blue-green-red rows, every width from
// none to several vector steps, the bytes after the row left alone.
TEST(PixelRows, SwapRGBTurnsEachPixelsBytesAround)
{
    for (size_t pixels = 0; pixels <= 40; ++pixels) {
        std::vector<uint8_t> in(3 * pixels);
        // With at most 120 bytes and a step of 7 no value occurs twice, so a byte taken from the
        // wrong place shows. The first pixel 1, 8, 15 must come out as 15, 8, 1.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint8_t>(7 * i + 1);
        std::vector<uint8_t> out(3 * pixels + 4, 0xEE);
        pixelrows::SwapRGB(in.data(), pixels, out.data());
        for (size_t x = 0; x < pixels; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[3 * x + c], in[3 * x + 2 - c]) << pixels << " pixels, x " << x;
        EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), std::vector<uint8_t>(4, 0xEE));
    }
}
