/*
 * Computes the expected stamp with plain integer arithmetic on QImages, and converts and compares
 * pictures so that tests can set it against the real one. HandStamp copies the picture, gets the
 * watermark's corner from Place, blends pixel by pixel and draws the cross last. Tests pass
 * pictures in through ToBitmap, bring the stamped one back through ToQImage and judge the two with
 * SameRgb.
 */
#include "HandStamp.h"

#include <string>

namespace testing_support
{

namespace
{

// Half of `twice`, an exact half going to the even neighbour.
int HalfToEven(int twice)
{
    // Division alone would cut towards zero, so negatives are floored by hand: -5 gives -3, where
    // -5 / 2 is -2. An odd input then chooses between low and low + 1: -5 ends at -2, 51 at 26, 49
    // at 24.
    const int low = twice >= 0 ? twice / 2 : -((-twice + 1) / 2); // floor
    if (twice % 2 == 0)
        return low;
    return low % 2 == 0 ? low : low + 1;
}

QPoint Place(const HandStampSettings& s, int width, int height)
{
    // Placement uses the panel's size, not the watermark's, so a smaller watermark sits in the
    // panel's top-left corner.
    const int m = s.Margin, w = s.PanelWidth, h = s.PanelHeight;
    switch (s.Position) {
    case 0:
        return { s.CurrentLeft, s.CurrentTop };
    case 1:
        return { m, m };
    case 2:
        return { width - (w + m), m };
    case 3:
        return { m, height - (m + h) };
    case 4:
        return { width - (w + m), height - (m + h) };
    default: // centre: Round(W / 2 - w / 2) = half of (W - w), to even
        return { HalfToEven(width - w), HalfToEven(height - h) };
    }
}

} // namespace

QImage HandMadeWatermark()
{
    QImage image(40, 24, QImage::Format_RGB888);
    // The gradient's green is a constant 90, so none of its pixels can equal the white key or a
    // corner colour. The fixed pixels are set after the loop, which would otherwise overwrite
    // them.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x + y) % 5 == 0 ? qRgb(255, 255, 255) : qRgb(x * 6, 90, 250 - y * 10));
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(39, 0, qRgb(255, 0, 0));
    image.setPixel(0, 23, qRgb(0, 255, 0));
    image.setPixel(39, 23, qRgb(0, 0, 255));
    image.setPixel(20, 1, qRgb(255, 255, 254));
    return image;
}

QImage HandStamp(const QImage& picture, const QImage& watermark, const HandStampSettings& s)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB888);
    const int width = out.width(), height = out.height();
    const QPoint at = Place(s, width, height);
    EXPECT_TRUE(at.x() >= 0 && at.y() >= 0 && at.x() + watermark.width() <= width
        && at.y() + watermark.height() <= height)
        << "the reference models only a watermark inside the picture";
    // Each channel keeps (10 - merge) tenths of the picture and takes merge
    // tenths of the watermark, rounded down: merge 4, 200 under 100 gives 160.
    // A merge value outside 1..10 blends like 10.
    const int merge = s.Merge >= 1 && s.Merge <= 10 ? s.Merge : 10;
    // Both inputs lie in 0..255 and the weights add up to 10, so the result needs no clamping.
    const auto mix = [&](int p, int w) { return ((10 - merge) * p + merge * w) / 10; };
    for (int y = 0; y < watermark.height(); ++y)
        for (int x = 0; x < watermark.width(); ++x) {
            // The alpha byte is masked off on both sides, so the colour alone decides. Key is
            // optional because black is a valid key, distinct from none.
            const QRgb w = watermark.pixel(x, y) & 0xFFFFFF;
            if (s.Key && w == (*s.Key & 0xFFFFFF))
                continue;
            const QRgb p = out.pixel(at.x() + x, at.y() + y);
            out.setPixel(at.x() + x, at.y() + y,
                qRgb(mix(qRed(p), qRed(w)), mix(qGreen(p), qGreen(w)), mix(qBlue(p), qBlue(w))));
        }
    if (s.VerticalCross) {
        // The vertical line at the half width rounded to the even neighbour
        // (321 gives 160, 323 gives 162), the horizontal one at the half
        // height rounded down; both grey, drawn over the blend.
        const int crossX = HalfToEven(width);
        const int crossY = height / 2;
        for (int y = 0; y < height; ++y)
            out.setPixel(crossX, y, qRgb(0x80, 0x80, 0x80));
        for (int x = 0; x < width; ++x)
            out.setPixel(x, crossY, qRgb(0x80, 0x80, 0x80));
    }
    return out;
}

QImage ToQImage(const TBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // TColor and QRgb keep red and blue in opposite places, so the channels are taken out
            // one by one; ToBitmap does the same the other way.
            const TColor c = bitmap.GetPixel(x, y);
            image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    return image;
}

TBitmap ToBitmap(const QImage& image)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            bitmap.SetPixel(x, y, RGB(qRed(c), qGreen(c), qBlue(c)));
        }
    return bitmap;
}

::testing::AssertionResult SameRgb(const QImage& got, const QImage& want)
{
    if (got.isNull())
        return ::testing::AssertionFailure() << "no picture";
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.width() << " x " << got.height() << " instead of "
                                             << want.width() << " x " << want.height();
    // The && lets wrong++ run only on a differing pixel, so every difference is counted while the
    // text is built for the first one, row by row from the top.
    int wrong = 0;
    std::string first;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is "
                    + QString::number(got.pixel(x, y) & 0xFFFFFF, 16).toStdString() + " instead of "
                    + QString::number(want.pixel(x, y) & 0xFFFFFF, 16).toStdString();
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, the first " << first;
}

} // namespace testing_support
