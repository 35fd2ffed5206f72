// Pictures from files as the windows take them: transparent parts of logos
// written by ImageMagick come in as white and "Auto select color" keys them
// out; files given to the program go to the panel or the main picture.
#include "AppFixture.h"

#include "components/PicPanel.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"

#include <QProcess>

using namespace testing_support;

namespace
{

// An 8 x 4 logo written by ImageMagick as `type`: transparent, a red 4 x 2
// block at (2, 1) and, when `partial`, a blue point at half opacity at (7, 3).
std::string MakeLogo(const TempDir& dir, const char* type, const char* name, bool partial)
{
    QStringList args { "-size", "8x4", "xc:none", "-fill", "red", "-draw", "rectangle 2,1 5,2" };
    if (partial)
        args << "-fill"
             << "rgba(0,0,255,0.5)"
             << "-draw"
             << "point 7,3";
    args << QString(type) + ":" + QString::fromStdString(dir.File(name));
    EXPECT_EQ(QProcess::execute("convert", args), 0) << name;
    return dir.File(name);
}

int Channel(TColor colour, int shift)
{
    return static_cast<int>((colour >> shift) & 0xFF);
}

} // namespace

TEST_F(AppTest, TransparentPartsOfLogosComeInWhiteAndAreKeyedOut)
{
    struct Case {
        const char* type;
        const char* name;
        bool partial;
    };
    // PNG with alpha, a palette PNG with tRNS (ImageMagick keeps only full
    // transparency there), a GIF with a transparent index.
    for (const Case& c : { Case { "PNG32", "logo32.png", true }, Case { "PNG8", "logo8.png", false },
             Case { "GIF", "logo.gif", false } }) {
        SCOPED_TRACE(c.name);
        AnswerDialogs({ MakeLogo(dir, c.type, c.name, c.partial) });
        Form1->LoadGraphic4->Click();
        TBitmap& logo = Form1->PicPanel1->Picture().Bitmap();
        ASSERT_EQ(logo.Width(), 8);
        EXPECT_EQ(logo.GetPixel(0, 0), clWhite);
        EXPECT_EQ(logo.GetPixel(3, 1), clRed);
        if (c.partial) {
            // Half blue over white: about (128, 128, 255).
            const TColor half = logo.GetPixel(7, 3);
            EXPECT_NEAR(Channel(half, 0), 128, 4);
            EXPECT_NEAR(Channel(half, 8), 128, 4);
            EXPECT_EQ(Channel(half, 16), 255);
        }

        // Stamped in full at the top left, 10 pixels in, its white keyed out.
        TPicture main;
        main.Bitmap() = SolidBitmap(60, 40, clGray);
        Form1->Image1->Picture().Assign(&main);
        Form1->Show();
        Form1->PicPanel1->SetBounds(80, 56, 40, 20);
        Form2->PosGrp->SetItemIndex(1);
        Form2->TrpGrp->SetItemIndex(1);
        Form2->alphaval->SetPosition(10);
        Form1->Merge1->Click();
        const TBitmap& stamped = Form1->Image1->Picture().Bitmap();
        EXPECT_EQ(stamped.GetPixel(10, 10), clGray);
        EXPECT_EQ(stamped.GetPixel(12, 11), clRed);
    }
}

TEST_F(AppTest, FilesGivenToTheProgramGoToThePanelOrTheMainPicture)
{
    // A watermark file: the panel as it was saved, its frame too.
    Form1->PicPanel1->SetBounds(20, 30, 100, 50);
    const std::string wmk = dir.File("Saved.WMK");
    Tpersistit(wmk, *Form1->PicPanel1).SavePanel();
    Form1->PicPanel1->SetBounds(80, 56, 265, 65);
    Form1->OpenFile(wmk);
    EXPECT_EQ(Form1->PicPanel1->BoundsRect(), Bounds(20, 30, 100, 50));
    EXPECT_TRUE(Form1->PicPanel1->Frame()); // 254 x 58 in 100 x 50

    // Any other picture becomes the main picture, its transparency white.
    Form1->OpenFile(MakeLogo(dir, "PNG32", "main.png", false));
    EXPECT_EQ(Form1->Image1->Picture().Width(), 8);
    EXPECT_EQ(Form1->Image1->Picture().Bitmap().GetPixel(0, 0), clWhite);

    // A missing file is an error, for watermark files too.
    EXPECT_THROW(Form1->OpenFile(dir.File("missing.wmk")), Exception);
    EXPECT_THROW(Form1->OpenFile(dir.File("missing.png")), Exception);
    EXPECT_EQ(Form1->Image1->Picture().Width(), 8);
}

// WebP, HEIC, AVIF and JPEG XL, made by Debian's encoders, open as the main
// picture and load as the watermark; the open dialog offers them in one
// entry after the forty types.
TEST_F(AppTest, NewerTypesOpenAsMainPictureAndLoadAsWatermark)
{
    const std::string source = dir.File("source.png");
    ASSERT_EQ(QProcess::execute(
                  "convert", { "-size", "64x48", "gradient:red-blue", QString::fromStdString(source) }),
        0);
    const QString in = QString::fromStdString(source);
    auto file = [&](const char* name) { return QString::fromStdString(dir.File(name)); };
    ASSERT_EQ(QProcess::execute("cwebp", { "-quiet", in, "-o", file("a.webp") }), 0);
    ASSERT_EQ(QProcess::execute("heif-enc", { in, "-o", file("a.heic") }), 0);
    ASSERT_EQ(QProcess::execute("avifenc", { in, file("a.avif") }), 0);
    ASSERT_EQ(QProcess::execute("cjxl", { "--quiet", in, file("a.jxl") }), 0);
    // A file that fails raises (main picture) or is told in a box (watermark).
    for (const char* name : { "a.webp", "a.heic", "a.avif", "a.jxl" }) {
        SCOPED_TRACE(name);
        Form1->OpenFile(dir.File(name));
        EXPECT_EQ(Form1->Image1->Picture().Width(), 64);
        EXPECT_EQ(Form1->Image1->Picture().Height(), 48);
        AnswerDialogs({ dir.File(name) });
        Form1->LoadGraphic4->Click();
        EXPECT_EQ(Form1->PicPanel1->Picture().Width(), 64);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_FALSE(dialogFilters.empty());
    const std::string& filter = dialogFilters.back();
    EXPECT_EQ(filter.rfind("All (*.png;*.psp;", 0), 0u);
    const std::string newer = "|WebP, HEIF, AVIF and JPEG XL images (*.webp;*.heic;*.heif;*.hif;*.avif;*.jxl)"
                              "|*.webp;*.heic;*.heif;*.hif;*.avif;*.jxl";
    EXPECT_EQ(filter.substr(filter.size() - newer.size()), newer);
    EXPECT_NE(filter.find("|Windows bitmaps (*.bmp)|*.bmp" + newer), std::string::npos);
}
