// Pictures turned upright by their orientation, for every pixel size that
// is turned (3 and 4 bytes at 8 bits, 8 at 16): a 3 x 2 picture against
// the eight views written out by hand, and a picture larger than the tiles
// the turn works in against Qt's own quarter turns and mirrors.
#include "platform/graphics/Orientation.h"

#include <QImage>
#include <QTransform>
#include <gtest/gtest.h>

#include <string>

namespace
{

// Every pixel its own colour, and its own alpha where there is one.
QImage Numbered(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y,
                QColor::fromRgba64(static_cast<uint16_t>(1000 * x + 7), static_cast<uint16_t>(900 * y + 3),
                    static_cast<uint16_t>(97 * x * y), static_cast<uint16_t>(65535 - 11 * x - 5 * y)));
    return image;
}

QImage Upright(const QImage& stored, int orientation)
{
    const bool swaps = orientation >= 5 && orientation <= 8;
    QImage out(
        swaps ? stored.height() : stored.width(), swaps ? stored.width() : stored.height(), stored.format());
    CopyUpright(
        orientation, stored.width(), stored.height(), static_cast<size_t>(stored.depth() / 8),
        [&](int y) { return stored.constScanLine(y); }, [&](int y) { return out.scanLine(y); });
    return out;
}

// The view as letters: pixel (x, 0) of the stored picture is 'a' + x, (x, 1) is 'd' + x.
std::string Letters(const QImage& upright, const QImage& stored)
{
    std::string rows;
    for (int y = 0; y < upright.height(); ++y) {
        if (y > 0)
            rows += '/';
        for (int x = 0; x < upright.width(); ++x)
            for (int sy = 0; sy < stored.height(); ++sy)
                for (int sx = 0; sx < stored.width(); ++sx)
                    if (stored.pixelColor(sx, sy).rgba64() == upright.pixelColor(x, y).rgba64())
                        rows += static_cast<char>('a' + 3 * sy + sx);
    }
    return rows;
}

const QImage::Format kFormats[] = { QImage::Format_RGB888, QImage::Format_ARGB32, QImage::Format_RGBA64 };

} // namespace

TEST(Orientation, EachOfTheEightViewsOfAThreeByTwoPicture)
{
    // Stored "abc/def"; 6 is turned a quarter clockwise to be seen, 8 anticlockwise.
    const char* const views[] = { nullptr, "abc/def", "cba/fed", "fed/cba", "def/abc", "ad/be/cf", "da/eb/fc",
        "fc/eb/da", "cf/be/ad" };
    for (const QImage::Format format : kFormats) {
        const QImage stored = Numbered(3, 2, format);
        for (int orientation = 1; orientation <= 8; ++orientation)
            EXPECT_EQ(Letters(Upright(stored, orientation), stored), views[orientation])
                << "orientation " << orientation << ", " << stored.depth() << " bits a pixel";
        EXPECT_EQ(Letters(Upright(stored, 0), stored), "abc/def"); // no orientation: as stored
    }
}

TEST(Orientation, PicturesLargerThanATileMatchQtsTurns)
{
    for (const QImage::Format format : kFormats) {
        const QImage stored = Numbered(131, 70, format);
        const QImage right = stored.transformed(QTransform().rotate(90)).convertToFormat(format);
        const QImage left = stored.transformed(QTransform().rotate(270)).convertToFormat(format);
        const QImage want[] = { stored, stored, stored.mirrored(true, false), stored.mirrored(true, true),
            stored.mirrored(false, true), right.mirrored(true, false), right, left.mirrored(true, false),
            left };
        for (int orientation = 1; orientation <= 8; ++orientation)
            EXPECT_TRUE(Upright(stored, orientation) == want[orientation])
                << "orientation " << orientation << ", " << stored.depth() << " bits a pixel";
    }
}
