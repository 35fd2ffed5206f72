// The pieces of a stamp run that need no program around them: output name
// templates, the reader chosen by a file's first bytes, and where the mark
// goes and how large it is (hand-computed).
#include "cli/Naming.h"
#include "cli/Settings.h"
#include "platform/core/Exception.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/FileTypes.h"
#include "stamp/MarkLayout.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using testing_support::PatternBitmap;

TEST(NameTemplate, FieldsAndMistakes)
{
    EXPECT_EQ(ExpandName("{stem}-wm.{ext}", "photo", "JPG", 3), "photo-wm.JPG");
    EXPECT_EQ(ExpandName("{n}_{stem}{stem}.png", "a", "jpg", 12), "12_aa.png");
    EXPECT_EQ(ExpandName("plain", "a", "jpg", 1), "plain");
    EXPECT_EQ(CheckNameTemplate("{stem}.{ext}"), "");
    for (const char* bad : { "{stem", "stem}.{ext}", "{name}.{ext}", "{}", "sub/{stem}.png", "{STEM}" })
        EXPECT_NE(CheckNameTemplate(bad), "") << bad;
}

TEST(ReaderByContent, SignaturesBeforeNames)
{
    const std::vector<uint8_t> png = EncodeImage(PatternBitmap(4, 3), TOutputFormat::Png);
    const std::vector<uint8_t> jpeg = EncodeImage(PatternBitmap(4, 3), TOutputFormat::Jpeg);
    const std::vector<uint8_t> tiff = EncodeImage(PatternBitmap(4, 3), TOutputFormat::Tiff);
    const std::vector<uint8_t> bmp = EncodeBmp(PatternBitmap(4, 3));
    const std::vector<uint8_t> ppm { 'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3 };
    const std::vector<uint8_t> text { 'h', 'e', 'l', 'l', 'o' };
    struct Case {
        const std::vector<uint8_t>* bytes;
        const char* name;
        const char* reader;
    };
    const Case cases[] = {
        { &png, "a.jpg", "png" }, // the content wins
        { &png, "a.PNG", "png" },
        { &png, "noextension", "png" },
        { &jpeg, "a.jpeg", "jpeg" }, // a name of the same type keeps its reader
        { &jpeg, "a.bmp", "jpg" },
        { &tiff, "a.png", "tif" },
        { &bmp, "a.dib", "dib" },
        { &bmp, "a.tga", "bmp" },
        { &ppm, "a.pgm", "pgm" },
        { &ppm, "a.png", "ppm" },
        { &text, "a.tga", "tga" }, // no signature: the name decides
        { &text, "a.JPG", "jpg" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderForFile(*c.bytes, c.name), c.reader) << c.name;
    EXPECT_EQ(ReaderBySignature(text), "");
}

TEST(MarkLayout, SizesAndPlacesByHand)
{
    TStampOptions options;
    struct Case {
        const char* name;
        int position, margin;
        TStampPanel panel; // place and the size it is placed by
        int markWidth, markHeight, width, height;
        TLayoutRules rules;
        TMarkLayout want;
    };
    const TStampPanel designed { nullptr, false, 80, 56, 254, 58 };
    const TStampPanel mark { nullptr, false, 0, 0, 254, 58 };
    TLayoutRules quarter;
    quarter.Scale = 25;
    TLayoutRules half;
    half.Scale = 50;
    TLayoutRules tenth;
    tenth.Scale = 10;
    TLayoutRules tiles;
    tiles.Tile = true;
    tiles.Spacing = 10;
    TLayoutRules tilesByHeight;
    tilesByHeight.Tile = true;
    const Case cases[] = {
        // Fits as it is: the desktop program's place.
        { "bottom-right fits", 4, 10, mark, 254, 58, 640, 480, {}, { 254, 58, 376, 412 } },
        // 80 + 254 > 300: shrunk where it stands, to min(220/254, 169/58) = 0.866.
        { "current shrunk", 0, 10, designed, 254, 58, 300, 225, {}, { 220, 50, 80, 56, 0, 0, true } },
        // Its place beyond the picture: moved in as far as needed, and shrunk
        // to the whole picture when larger: 64 x 48 holds 64 x 14 (58 * 64 / 254).
        { "current moved", 0, 10, { nullptr, false, 400, 5, 254, 58 }, 254, 58, 300, 225, {},
            { 254, 58, 46, 5, 0, 0, false, true } },
        { "current shrunk and moved", 0, 10, designed, 254, 58, 64, 48, {},
            { 64, 14, 0, 34, 0, 0, true, true } },
        // 300 - 2*10 = 280 wide is room enough for 254 at full size; 225 is too: fits.
        { "top-left fits", 1, 10, mark, 254, 58, 300, 225, {}, { 254, 58, 10, 10 } },
        // 200 - 20 = 180 < 254: 180 / 254 = 0.709; 58 * 0.709 = 41.1.
        { "bottom-right shrunk", 4, 10, mark, 254, 58, 200, 150, {}, { 180, 41, 10, 99, 0, 0, true } },
        // 25 % of 640 = 160 wide, 58 * 160 / 254 = 36.5 -> 37 high; margin 10.
        { "scaled bottom-right", 4, 10, mark, 254, 58, 640, 480, quarter, { 160, 37, 470, 433 } },
        // Centre: (6000 - 1500) / 2, (4000 - 343) / 2 = 1828.5 -> 1828 (ties to even).
        { "scaled centre", 5, 0, mark, 254, 58, 6000, 4000, quarter, { 1500, 343, 2250, 1828 } },
        // Odd sizes, halves rounded up: 50 % of 333 = 166.5 -> 167 wide, 58 * 167 / 254 = 38.1 -> 38.
        { "scaled odd half", 4, 0, mark, 254, 58, 333, 211, half, { 167, 38, 166, 173 } },
        // 10 % of 155 = 15.5 -> 16 wide; 30 * 16 / 100 = 4.8 -> 5 high; 10 % of 145 = 14.5 -> 15.
        { "scaled height half", 4, 0, { nullptr, false, 0, 0, 100, 30 }, 100, 30, 155, 101, tenth,
            { 16, 5, 139, 96 } },
        { "scaled height exactly half", 4, 0, { nullptr, false, 0, 0, 100, 30 }, 100, 30, 145, 101, tenth,
            { 15, 5, 130, 96 } },
        // Tiles 30 x 10, 10 apart: 3 across cover 110 of 100, 3 down cover 50 of 50.
        { "tiles", 1, 0, { nullptr, false, 0, 0, 30, 10 }, 30, 10, 100, 50, tiles,
            { 30, 10, -5, 0, 40, 20 } },
        // Default spacing: the mark's height (20); 2 across cover 100 + 20 + 100 of 150.
        { "tiles by height", 1, 0, { nullptr, false, 0, 0, 100, 20 }, 100, 20, 150, 70, tilesByHeight,
            { 100, 20, -35, -15, 120, 40 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.Position = c.position;
        options.Margin = c.margin;
        const TMarkLayout got
            = LayoutMark(options, c.panel, c.markWidth, c.markHeight, c.width, c.height, c.rules);
        EXPECT_EQ(got.Width, c.want.Width);
        EXPECT_EQ(got.Height, c.want.Height);
        EXPECT_EQ(got.X, c.want.X);
        EXPECT_EQ(got.Y, c.want.Y);
        EXPECT_EQ(got.StepX, c.want.StepX);
        EXPECT_EQ(got.StepY, c.want.StepY);
        EXPECT_EQ(got.Shrunk, c.want.Shrunk);
        EXPECT_EQ(got.Moved, c.want.Moved);
    }
}

TEST(MarkLayout, RefusalsSayWhy)
{
    TStampOptions options;
    options.Position = 4;
    options.Margin = 60;
    TLayoutRules noFit;
    noFit.Fit = false;
    const TStampPanel mark { nullptr, false, 0, 0, 254, 58 };
    auto message
        = [&](const TStampOptions& o, const TStampPanel& panel, int w, int h, const TLayoutRules& rules) {
              try {
                  LayoutMark(o, panel, 254, 58, w, h, rules);
              } catch (const Exception& e) {
                  return e.Message;
              }
              return std::string("no error");
          };
    options.Margin = 10;
    EXPECT_EQ(message(options, mark, 200, 150, noFit),
        "the watermark (254 x 58 at -64, 82) does not fit in the picture (200 x 150)");
    options.Margin = 60;
    EXPECT_EQ(message(options, mark, 120, 300, {}),
        "the margins (60 pixels) leave no room for the watermark in the picture (120 x 300)");
}

TEST(MarginWords, PixelsAndPercent)
{
    EXPECT_EQ(ParseMargin("20")->Pixels(640, 480), 20);
    EXPECT_EQ(ParseMargin("2%")->Pixels(640, 480), 10); // 9.6
    EXPECT_EQ(ParseMargin("2.5%")->Pixels(6000, 4000), 100);
    EXPECT_EQ(ParseMargin("0%")->Pixels(10, 10), 0);
    // Halves go up, also where the share has no exact binary form (0.29, 0.57).
    EXPECT_EQ(ParseMargin("29%")->Pixels(50, 51), 15); // 14.5
    EXPECT_EQ(ParseMargin("1%")->Pixels(351, 350), 4); // 3.5
    EXPECT_EQ(ParseMargin("2.5%")->Pixels(101, 103), 3); // 2.525
    for (const char* bad : { "", "%", "-1", "51%", "1.5", "x", "70000", "5%%" })
        EXPECT_FALSE(ParseMargin(bad).has_value()) << bad;
    EXPECT_EQ(FilterWords(),
        (std::vector<std::string> {
            "box", "triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell" }));
    EXPECT_EQ(FilterByWord("BSpline"), 5);
    EXPECT_FALSE(FilterByWord("gauss").has_value());
}
