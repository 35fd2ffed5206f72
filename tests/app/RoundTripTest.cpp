// The hotkey round trip end to end: the peer program (another X client)
// holds a picture and has the keyboard focus; the registered hotkey is
// pressed with real XTest key events; the peer ends up holding the stamped
// picture.
#include "AppFixture.h"

#include "components/ClipNote.h"
#include "components/PicPanel.h"
#include "desktop/RoundTrip.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"
#include "stamp/Stamp.h"
#include "x11/X11TestSupport.h"

#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace testing_support;

namespace {

std::string SaveBmp(const TBitmap& bitmap, const std::string& path)
{
    const std::vector<uint8_t> bytes = EncodeBmp(bitmap);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

class RoundTripTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        x11test::Drain();
        PasteBackPending = false;
        Form2->PosGrp->SetItemIndex(4); // bottom right
        Form2->margin->SetValue(3);
        Form2->TrpGrp->SetItemIndex(1);
        Form2->alphaval->SetPosition(4);
        Form2->Cross->SetItemIndex(3);
    }
    void TearDown() override
    {
        UnregisterHotKey(Form1->Handle(), HotkeyId);
        PasteBackPending = false;
        AppTest::TearDown();
    }

    // What the stamping core makes of the picture with the window's settings.
    TBitmap Expected(const TBitmap& source)
    {
        TPicture main;
        main.Bitmap() = source;
        TPicture watermark;
        watermark.Assign(&Form1->PicPanel1->Picture());
        const TStampPanel panel{&watermark, false, Form1->PicPanel1->Left(), Form1->PicPanel1->Top(),
                                Form1->PicPanel1->Width(), Form1->PicPanel1->Height()};
        TStampOptions options;
        options.Position = 4;
        options.Margin = 3;
        options.Transparency = 1;
        options.Merge = 4;
        options.Cross = 3;
        StampPicture(main, panel, options, TStampView{source.Width(), source.Height(), 0, 0});
        return main.Bitmap();
    }
};

} // namespace

TEST_F(RoundTripTest, HotkeyStampsThePictureInThePeerAndPastesItBack)
{
    // VS_ROUND_TRIP_SIZE=1920x1080 makes this the round trip's benchmark:
    // the time from the hotkey press to the peer's paste is recorded.
    int width = 400, height = 300;
    if (const char* size = std::getenv("VS_ROUND_TRIP_SIZE"))
        std::sscanf(size, "%dx%d", &width, &height);
    const TBitmap source = PatternBitmap(width, height);
    const std::string out = dir.File("pasted.png");
    auto peer = x11test::StartPeer(SaveBmp(source, dir.File("source.bmp")), out);
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");

    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The hotkey Ctrl+F12 has been registered!");
    ASSERT_TRUE(Form1->Clipmon->Active());

    QElapsedTimer timer;
    timer.start();
    x11test::Chord({VK_CONTROL, VK_F12});
    const std::string pasted = peer->WaitForLine("pasted", 20000);
    ASSERT_EQ(pasted, "pasted " + std::to_string(width) + " " + std::to_string(height));
    RecordProperty("round_trip_ms", static_cast<int>(timer.elapsed()));
    std::printf("round trip of %d x %d: %lld ms\n", width, height, static_cast<long long>(timer.elapsed()));
    EXPECT_FALSE(PasteBackPending);

    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    TBitmap received = BitmapOfImage(image);
    received.SetPixelFormat(pf24bit);
    EXPECT_TRUE(SamePixels(received, Expected(source)));
}

TEST_F(RoundTripTest, SetHotkeyTwiceRegistersThenUnregisters)
{
    Form2->Button1Click(Form2);
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "The hotkey Ctrl+F12 has been registered!");
    EXPECT_EQ(boxes[1], "The hotkey Ctrl+F12 has been unregistered!");
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clRed);
    EXPECT_TRUE(Form1->Clipmon->Active());
}

TEST_F(RoundTripTest, CombinationHeldByAnotherClientIsRefused)
{
    x11test::OtherClient other;
    ASSERT_TRUE(other.GrabKey(VK_F12, MOD_CONTROL));
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The hotkey Ctrl+F12 has been unregistered!");
    EXPECT_EQ(Form2->Shape1->Brush().Color(), clRed);
    EXPECT_FALSE(Form1->Clipmon->Active());
    other.UngrabKey(VK_F12, MOD_CONTROL);
}

TEST_F(RoundTripTest, EmptyHotkeyFieldGivesAnEmptyText)
{
    Form2->HotKey1->SetHotKey(0);
    Form2->Button1Click(Form2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("The hotkey  has been ", 0), 0u) << boxes[0];
}

TEST_F(RoundTripTest, OtherHotkeyIdentifiersAreIgnored)
{
    SendMessageA(Form1->Handle(), WM_HOTKEY, HotkeyId + 1, 0);
    EXPECT_FALSE(PasteBackPending);
}

TEST_F(RoundTripTest, TextOnTheClipboardStampsTheCurrentPictureWhilePending)
{
    TPicture main;
    main.Bitmap() = SolidBitmap(300, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    Form1->Clipmon->SetActive(true);
    PasteBackPending = true;
    auto peer = x11test::StartPeer("", "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");
    peer->Send("copytext hello");
    ASSERT_EQ(peer->WaitForLine("copiedtext"), "copiedtext");
    ASSERT_TRUE(x11test::WaitUntil([] { return !PasteBackPending; }, 10000));
    // The picture was stamped (crosses drawn) and put on the clipboard.
    EXPECT_EQ(Form1->Image1->Picture().Bitmap().GetPixel(0, 0), clGray);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
}

TEST_F(RoundTripTest, RefusedStampLeavesTheRoundTripPending)
{
    Form1->PicPanel1->SetFrame(true); // the stamp command refuses while framed
    TPicture main;
    main.Bitmap() = SolidBitmap(300, 200, clBlack);
    Form1->Image1->Picture().Assign(&main);
    PasteBackPending = true;
    Form1->Merge1->Click();
    EXPECT_TRUE(PasteBackPending);
}

TEST_F(RoundTripTest, CloseWithoutEverRegistering)
{
    Form1->Show();
    Form1->Close();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form1->Visible());
}
