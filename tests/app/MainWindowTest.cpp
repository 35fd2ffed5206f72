/*
 * Exercises the main window by clicking its menu items and checking the panel, the pictures, the
 * saved files and the recorded message boxes. Each test runs on the windows the fixture has
 * created, reached through Form1 and Form2. Answers for file dialogs have to be queued before the
 * click that opens them, and each call of AnswerDialogs replaces what was left of the queue. The
 * clipboard tests near the end bring in other processes as clipboard owners, so they wait for
 * events rather than check at once.
 */
#include "AppFixture.h"

#include "components/ClipNote.h"
#include "components/PicPanel.h"
#include "desktop/RoundTrip.h"
#include "persist/AppFiles.h"
#include "platform/controls/Menus.h"
#include "platform/core/Streams.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/x11/Clipboard.h"
#include "x11/X11TestSupport.h"

#include <QCursor>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>

using namespace testing_support;

namespace
{

void WriteBmp(const std::string& path, const TBitmap& bitmap)
{
    const std::vector<uint8_t> bytes = EncodeBmp(bitmap);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a caller passes its name on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST_F(AppTest, StartsWithTheDesignedPanel)
{
    TPicPanel& panel = *Form1->PicPanel1;
    EXPECT_EQ(Form1->Caption(), "Vellumstamper");
    // The numbers are left, top, width and height. Later tests rely on these starting bounds and
    // on the 254 x 58 picture.
    EXPECT_EQ(panel.BoundsRect(), Bounds(80, 56, 265, 65));
    EXPECT_EQ(panel.Picture().Width(), 254);
    EXPECT_EQ(panel.Picture().Height(), 58);
    EXPECT_EQ(panel.Picture().Bitmap().PixelFormat(), pf24bit);
    EXPECT_EQ(panel.Picture().Bitmap().GetPixel(0, 0), clWhite);
    EXPECT_FALSE(panel.Frame());
    EXPECT_EQ(panel.Frame_Color(), clRed);
    EXPECT_EQ(panel.Picture_Style(), ppProportional);
    EXPECT_FALSE(Form1->Clipmon->Active());
    EXPECT_FALSE(Form1->Image1->Picture().HasGraphic());
    EXPECT_FALSE(Form2->Visible());
}

TEST_F(AppTest, PopupMenuItemsInOrder)
{
    const char* captions[]
        = { "-----WATERMARK GRAPHIC-----", "Load new graphic", "Resize watermark", "Rotate watermark right",
              "Rotate watermark left", "Save watermark", "Load saved watermark", "Reload opening watermark",
              "Reload default settings", "Watermaking options", "-----MAIN GRAPHIC-----", "Copy main graphic",
              "Paste main graphic", "-", "SET WATERMARK", "-", "EXIT",
              // Added below the menu's own entries.
              "-", "Open picture…", "Save picture as…" };
    TPopupMenu& menu = *Form1->PopupMenu2;
    // Asserted because the loop reads twenty items by index; a shorter menu has to end the test
    // here.
    ASSERT_EQ(menu.Count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(menu.Items(i)->Caption(), captions[i]);
    EXPECT_FALSE(Form1->WATERMARKGRAPHIC1->Enabled());
    EXPECT_FALSE(Form1->N3->Enabled());
    EXPECT_EQ(Form1->Pastemaingraphic1->Tag(), 1);
    EXPECT_EQ(Form1->Copymaingraphic1->Tag(), 0);
}

TEST_F(AppTest, CloseSavesTheOpeningWatermarkAndTheNextStartRestoresIt)
{
    Form1->PicPanel1->SetBounds(30, 40, 100, 50);
    Form1->PicPanel1->TurnRight();
    Form1->Close();
    ASSERT_TRUE(std::filesystem::exists(OpeningWatermarkPath()));
    // The program path set in SetUp stays in force across the restart, so the second start looks
    // for its opening watermark in the same folder.
    Stop();
    Start();
    EXPECT_EQ(Form1->PicPanel1->BoundsRect(), Bounds(30, 40, 100, 50));
    // One right turn makes the 254 x 58 picture 58 x 254, while the panel keeps its own 100 x 50
    // size.
    EXPECT_EQ(Form1->PicPanel1->Picture().Width(), 58);
    EXPECT_EQ(Form1->PicPanel1->Picture().Height(), 254);
}

TEST_F(AppTest, FailedSaveAtCloseShowsTheErrorAndKeepsTheWindow)
{
    Form1->Show();
    // A folder where the file should be: it cannot be written.
    std::filesystem::create_directory(OpeningWatermarkPath());
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot create file"), std::string::npos) << boxes[0];
    EXPECT_TRUE(Form1->Visible());
}

TEST_F(AppTest, LoadNewGraphicAppliesTheFrameRuleAndKeepsTheWatermarkOnFailure)
{
    const std::string big = dir.File("big.bmp");
    WriteBmp(big, PatternBitmap(300, 40));
    AnswerDialogs({ big });
    Form1->LoadGraphic4->Click();
    ASSERT_EQ(dialogFilters.size(), 1u);
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix.
    EXPECT_EQ(dialogFilters[0].rfind("All (*.png;*.psp;", 0), 0u);
    EXPECT_NE(dialogFilters[0].find("|Portable Network Graphics (*.png)|*.png|"), std::string::npos);
    EXPECT_EQ(Form1->PicPanel1->Picture().Width(), 300);
    // The 300 x 40 picture is wider than the 265 x 65 panel and turns the frame on; the 20 x 10
    // one below fits both ways and turns it off.
    EXPECT_TRUE(Form1->PicPanel1->Frame());

    const std::string bad = dir.File("bad.png");
    std::ofstream(bad) << "not a picture";
    // Two ways to fail, one for each click: a file whose contents are not a picture, and a name
    // with an unknown extension for which no file was written.
    AnswerDialogs({ bad, dir.File("x.unknown") });
    Form1->LoadGraphic4->Click();
    Form1->LoadGraphic4->Click();
    EXPECT_EQ(Form1->PicPanel1->Picture().Width(), 300);
    // Each failure is told, with the file's name.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("\"" + bad + "\" cannot be loaded as the watermark: ", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1].rfind("\"" + dir.File("x.unknown") + "\" cannot be loaded as the watermark: ", 0), 0u)
        << boxes[1];

    const std::string small = dir.File("small.bmp");
    WriteBmp(small, PatternBitmap(20, 10));
    AnswerDialogs({ small });
    Form1->LoadGraphic4->Click();
    EXPECT_FALSE(Form1->PicPanel1->Frame());
}

TEST_F(AppTest, ResizeAndRotateTheWatermark)
{
    TPicPanel& panel = *Form1->PicPanel1;
    Form2->Filters->SetItemIndex(0);
    Form1->Resamplewatermark2->Click();
    // The resize fills the panel's client area in both directions; it does not keep the
    // proportions of the 254 x 58 picture.
    EXPECT_EQ(panel.Picture().Width(), panel.ClientWidth());
    EXPECT_EQ(panel.Picture().Height(), panel.ClientHeight());
    const int w = panel.Picture().Width();
    const int h = panel.Picture().Height();
    // A quarter turn swaps the sides, so the width becomes the former height h; the left turn then
    // brings w back. The panel's bounds stay as they were through all of it.
    Form1->Rotatewatermark2->Click();
    EXPECT_EQ(panel.Picture().Width(), h);
    Form1->Rotatewatermarkleft2->Click();
    EXPECT_EQ(panel.Picture().Width(), w);
    EXPECT_EQ(panel.BoundsRect(), Bounds(80, 56, 265, 65));
}

TEST_F(AppTest, SaveAndLoadWatermarkFilesThroughTheDialogs)
{
    const std::string file = dir.File("mark.wmk");
    AnswerDialogs({ file });
    Form1->Savewatermark1->Click();
    EXPECT_EQ(dialogFilters.back(), "Watermark File(*.wmk)|*.wmk");
    EXPECT_EQ(Form1->sad->DefaultExt, "wmk");
    ASSERT_TRUE(std::filesystem::exists(file));

    // Moved away from the saved place, so that the bounds checked after loading can only have come
    // from the file.
    Form1->PicPanel1->SetBounds(1, 2, 50, 60);
    AnswerDialogs({ file });
    Form1->Loadsavedwatermark1->Click();
    EXPECT_EQ(Form1->PicPanel1->BoundsRect(), Bounds(80, 56, 265, 65));

    // A name that does not exist changes nothing and is told; a cancelled dialog does nothing.
    AnswerDialogs({ dir.File("none.wmk"), "" });
    Form1->Loadsavedwatermark1->Click();
    Form1->Loadsavedwatermark1->Click();
    EXPECT_EQ(Form1->PicPanel1->BoundsRect(), Bounds(80, 56, 265, 65));
    // Two clicks but one box: the missing file was reported and the cancelled dialog said nothing.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("\"" + dir.File("none.wmk") + "\" cannot be loaded: ", 0), 0u) << boxes[0];
}

TEST_F(AppTest, ReloadDefaultSettingsDeletesTheOpeningFileOnly)
{
    Form1->Close();
    ASSERT_TRUE(std::filesystem::exists(OpeningWatermarkPath()));
    // The form is still usable after Close, which is why the test can go on with the same window.
    Form1->PicPanel1->SetLeft(5);
    Form1->Reloaddefaultsettings1->Click();
    EXPECT_FALSE(std::filesystem::exists(OpeningWatermarkPath()));
    Form1->Resetopeningwatermark1->Click();
    // With the opening file deleted there is nothing to reload, so the panel stays at 5 instead of
    // going back to the saved 80.
    EXPECT_EQ(Form1->PicPanel1->Left(), 5);
    Form1->Close();
    EXPECT_TRUE(std::filesystem::exists(OpeningWatermarkPath()));
}

TEST_F(AppTest, CaptionFollowsThePanel)
{
    Form1->PicPanel1->SetLeft(100);
    // The top is still the designed 56. The space at the end is part of the caption.
    EXPECT_EQ(Form1->Caption(), "Vellumstamper (100, 56) ");
}

TEST_F(AppTest, SetWatermarkStampsTheMainPicture)
{
    TPicture main;
    // Black, so that the white of the watermark shows where the stamp begins.
    main.Bitmap() = SolidBitmap(400, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    Form1->Show();
    Form2->PosGrp->SetItemIndex(1);
    Form2->TrpGrp->SetItemIndex(0);
    Form2->alphaval->SetPosition(10);
    Form1->Merge1->Click();
    TBitmap& stamped = Form1->Image1->Picture().Bitmap();
    EXPECT_EQ(stamped.GetPixel(10, 10), clWhite); // the built-in watermark's white corner
    // This pixel and the one above pin down the stamp's corner: (10, 10) is already covered and
    // (9, 9) is not.
    EXPECT_EQ(stamped.GetPixel(9, 9), clBlack);
}

TEST_F(AppTest, OptionsCommandShowsTheOptionsWindow)
{
    Form1->Options1->Click();
    EXPECT_TRUE(Form2->Visible());
}

TEST_F(AppTest, CopyAndPasteTheMainPictureThroughTheClipboard)
{
    TPicture main;
    main.Bitmap() = PatternBitmap(30, 20);
    Form1->Image1->Picture().Assign(&main);
    Form1->Copymaingraphic1->Click();
    ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    // Emptied first, so that the picture found afterwards must have come from the clipboard.
    Form1->Image1->Picture().SetGraphic(nullptr);
    Form1->Pastemaingraphic1->Click();
    TBitmap pasted = Form1->Image1->Picture().Bitmap();
    // The picture may come back in another pixel format; it is brought to 24 bits before the
    // pixels are compared.
    pasted.SetPixelFormat(pf24bit);
    EXPECT_TRUE(SamePixels(pasted, PatternBitmap(30, 20)));
}

TEST_F(AppTest, AnUnreadableClipboardPictureIsPassedOverQuietlyUnlessARoundTripWaitsForIt)
{
    TPicture main;
    main.Bitmap() = PatternBitmap(30, 20);
    Form1->Image1->Picture().Assign(&main);
    Form1->Clipmon->SetActive(true);
    int changes = 0;
    const auto handler = Form1->Clipmon->OnClipboardChange;
    // Counted once the handler is through (its read runs the event loop).
    Form1->Clipmon->OnClipboardChange = [&](TObject* sender) {
        // Counting in a destructor raises the number even if the handler leaves by an exception;
        // otherwise the waits below would run out without showing why.
        struct Count {
            int& n;
            ~Count() { ++n; }
        } count { changes };
        handler(sender);
    };
    // A PNG signature and then nothing of a picture, offered as image/png.
    const std::string damaged = dir.File("damaged.png");
    std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(200, 'x');

    // xclip serves the clipboard only while its process lives, so the object is kept until the
    // test wants the clipboard emptied.
    auto xclip = x11test::XclipCopy(damaged, "image/png");
    ASSERT_TRUE(x11test::WaitUntil([&] { return changes == 1; }));
    EXPECT_TRUE(boxes.empty());
    TBitmap kept = Form1->Image1->Picture().Bitmap();
    kept.SetPixelFormat(pf24bit);
    EXPECT_TRUE(SamePixels(kept, PatternBitmap(30, 20)));

    // xclip ends: the clipboard empties, a change without a picture.
    xclip.reset();
    ASSERT_TRUE(x11test::WaitUntil([&] { return changes == 2; }));

    // A round trip waits for the picture: its failure is told.
    PasteBackPending = true;
    xclip = x11test::XclipCopy(damaged, "image/png");
    ASSERT_TRUE(x11test::WaitUntil([&] { return changes == 3; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(kUnreadablePicturePrefix) + "Bitmap image is not valid.");
    EXPECT_FALSE(PasteBackPending);
}

TEST_F(AppTest, ClosingTheWindowDuringAPasteThatNeverEndsEndsThePasteQuietlyAndClosesTheProgram)
{
    Form1->Show();
    // The close request is sent to a native window, so the test first waits until that window
    // exists and is on the screen.
    ASSERT_TRUE(x11test::WaitUntil([] {
        const QWindow* window = Form1->Widget()->windowHandle();
        return window != nullptr && window->isExposed();
    }));
    // An application that sends its picture a byte every half second, for ever.
    const std::string file = dir.File("drip.bmp");
    WriteBmp(file, PatternBitmap(10, 10));
    x11test::Process owner(QStringLiteral(VS_BINARY_DIR "/tests/helpers/owner/owner"),
        { "--endless", "--piece", "1", "--pause", "500", QString::fromStdString("image/bmp=" + file) });
    ASSERT_EQ(owner.WaitForLine("ready"), "ready");
    // Once it has begun, the person clicks the window's close box.
    x11test::OtherClient windowManager;
    bool asked = false;
    // The click below does not return while the paste is waiting, so the close request has to be
    // sent from a signal that the paste's own event loop delivers. The flag keeps it to a single
    // request, however often the owner writes output.
    QObject::connect(&owner.Raw(), &QProcess::readyReadStandardOutput, [&] {
        if (!asked && !owner.WaitForLine("request", 0, false).empty()) {
            windowManager.RequestClose(Form1->Widget()->winId());
            asked = true;
        }
    });
    Form1->Pastemaingraphic1->Click();
    // Without a request seen from the owner, no close was sent and the checks below would prove
    // nothing about an interrupted paste.
    ASSERT_TRUE(asked);
    EXPECT_TRUE(x11test::WaitUntil([&] { return app->Terminated(); }));
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(std::filesystem::exists(OpeningWatermarkPath())); // the close saved the panel
    EXPECT_TRUE(boxes.empty());
    // No part of the unfinished picture was put into the main image.
    EXPECT_FALSE(Form1->Image1->Picture().HasGraphic());
}
