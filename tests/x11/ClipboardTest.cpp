// The clipboard object and the viewer chain against other applications: the
// peer program and xclip, each a process of its own on the same X server.
#include "X11TestSupport.h"

#include "platform/core/Exception.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/SelectionReader.h"
#include "support/TestImages.h"

#include <QImage>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

using namespace x11test;
using testing_support::PatternBitmap;
using testing_support::SamePixels;
using testing_support::SolidBitmap;
using testing_support::TempDir;

namespace
{

class ClipboardTest : public ClipboardChainTest
{
protected:
    std::string SavePng(const TBitmap& bitmap, const std::string& name)
    {
        const std::string file = dir.File(name);
        EXPECT_TRUE(ImageOfBitmap(bitmap).save(QString::fromStdString(file), "PNG"));
        return file;
    }

    static TBitmap LoadPng(const std::string& file)
    {
        const QImage image(QString::fromStdString(file));
        return image.isNull() ? TBitmap() : BitmapOfImage(image);
    }

    static TBitmap ReadClipboard()
    {
        TBitmap bitmap;
        Clipboard().AssignTo(bitmap);
        return bitmap;
    }

    // Puts a picture on the clipboard from this program.
    static void Write(const TBitmap& bitmap)
    {
        TPicture picture;
        picture.SetGraphic(&bitmap);
        Clipboard().Assign(picture);
    }

    TempDir dir;
};

TEST_F(ClipboardTest, OurOwnWriteIsToldAtOnceAndOnlyOnce)
{
    Viewer first, second;
    first.Join();
    second.Join();
    EXPECT_EQ(second.next, first.Handle());
    EXPECT_EQ(second.Count(WM_DRAWCLIPBOARD), 1); // told when it joined
    first.Clear();
    second.Clear();

    const TBitmap picture = PatternBitmap(37, 21);
    Write(picture);
    // Inside the write, along the whole chain.
    EXPECT_EQ(second.Count(WM_DRAWCLIPBOARD), 1);
    EXPECT_EQ(first.Count(WM_DRAWCLIPBOARD), 1);
    ASSERT_TRUE(
        HandleEverythingQueued()); // Qt's own notice of the new owner must not come as a second change
    EXPECT_EQ(second.Count(WM_DRAWCLIPBOARD), 1);

    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_FALSE(Clipboard().HasFormat(1)); // CF_TEXT
    EXPECT_TRUE(SamePixels(ReadClipboard(), picture));
    second.Leave();
    first.Leave();
    EXPECT_EQ(ClipboardViewerHead(), 0u);
}

TEST_F(ClipboardTest, EveryKindOfGraphicGoesAsItsPixelsAndAnEmptyOneChangesNothing)
{
    // Indexed bitmaps go with their palette applied; a graphic that is not a
    // bitmap goes as it draws.
    const TBitmap indexed = PatternBitmap(19, 7, pf8bit);
    Write(indexed);
    TBitmap expected = indexed;
    expected.SetPixelFormat(pf24bit);
    EXPECT_TRUE(SamePixels(ReadClipboard(), expected));

    TIcon icon;
    icon.image = QImage(12, 10, QImage::Format_ARGB32);
    icon.image.fill(qRgb(0x20, 0x40, 0x80));
    Clipboard().Assign(icon);
    EXPECT_TRUE(SamePixels(ReadClipboard(), SolidBitmap(12, 10, 0x804020)));

    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    TPicture empty;
    Clipboard().Assign(empty);
    TBitmap zero;
    empty.SetGraphic(&zero);
    Clipboard().Assign(empty);
    EXPECT_EQ(viewer.Count(WM_DRAWCLIPBOARD), 0);
    EXPECT_TRUE(SamePixels(ReadClipboard(), SolidBitmap(12, 10, 0x804020)));
    viewer.Leave();
}

TEST_F(ClipboardTest, APictureCopiedByAnotherApplicationReachesTheViewer)
{
    const TBitmap source = PatternBitmap(40, 30);
    auto peer = StartPeer(SavePng(source, "source.png"), "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");

    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    TBitmap received;
    viewer.onMessage = [&](TMessage& m) {
        if (m.Msg == WM_DRAWCLIPBOARD && Clipboard().HasFormat(CF_BITMAP))
            Clipboard().AssignTo(received);
    };
    peer->Send("copy");
    ASSERT_EQ(peer->WaitForLine("copied"), "copied 40 30");
    ASSERT_TRUE(WaitUntil([&] { return received.Width() > 0; }));
    EXPECT_EQ(viewer.Count(WM_DRAWCLIPBOARD), 1);
    EXPECT_TRUE(SamePixels(received, source));
    viewer.Leave();
}

TEST_F(ClipboardTest, OurPictureIsReadableByTheOtherApplication)
{
    const std::string out = dir.File("pasted.png");
    auto peer = StartPeer("", out);
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");

    const TBitmap picture = PatternBitmap(33, 17);
    Write(picture);
    peer->Send("paste");
    ASSERT_EQ(peer->WaitForLine("pasted"), "pasted 33 17");
    EXPECT_TRUE(SamePixels(LoadPng(out), picture));

    // xclip sees the same picture as PNG.
    const QByteArray png = RunToEnd("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" });
    EXPECT_TRUE(SamePixels(BitmapOfImage(QImage::fromData(png, "PNG")), picture));
}

TEST_F(ClipboardTest, SyntheticKeysReachTheApplicationWithTheFocus)
{
    // Ctrl+C and Ctrl+V typed with keybd_event, as the hotkey round trip does.
    const TBitmap source = PatternBitmap(24, 24);
    const std::string out = dir.File("pasted.png");
    auto peer = StartPeer(SavePng(source, "source.png"), out);
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");

    auto type = [](char letter) {
        const auto key = static_cast<uint8_t>(VkKeyScanA(letter) & 0xFF);
        keybd_event(VK_CONTROL, 1, 0, 0);
        keybd_event(key, 1, 0, 0);
        keybd_event(key, 1, KEYEVENTF_KEYUP, 0);
        keybd_event(VK_CONTROL, 1, KEYEVENTF_KEYUP, 0);
    };
    type('c');
    ASSERT_EQ(peer->WaitForLine("copied"), "copied 24 24");
    ASSERT_TRUE(WaitUntil([] { return Clipboard().HasFormat(CF_BITMAP); }));
    TBitmap stamped = ReadClipboard();
    ASSERT_TRUE(SamePixels(stamped, source));

    stamped.SetPixel(3, 4, 0x00FF00);
    Write(stamped);
    type('v');
    ASSERT_EQ(peer->WaitForLine("pasted"), "pasted 24 24");
    EXPECT_TRUE(SamePixels(LoadPng(out), stamped));
}

TEST_F(ClipboardTest, AnImageWithAlphaComesAs32BitWithItsAlpha)
{
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    image.setPixel(1, 2, qRgba(200, 100, 50, 0x40));
    const std::string file = dir.File("alpha.png");
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));

    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    auto xclip = XclipCopy(file, "image/png");
    ASSERT_TRUE(WaitUntil([&] { return viewer.Count(WM_DRAWCLIPBOARD) == 1; }));
    const TBitmap bitmap = ReadClipboard();
    ASSERT_EQ(bitmap.PixelFormat(), pf32bit);
    ASSERT_EQ(bitmap.Width(), 5);
    const uint8_t* row = bitmap.ScanLine(2);
    EXPECT_EQ((std::vector<uint8_t>(row + 4, row + 8)), (std::vector<uint8_t> { 50, 100, 200, 0x40 }));
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0x1E140Au);
    viewer.Leave();
}

TEST_F(ClipboardTest, ContentThatIsNoPictureOrIsDamagedFailsCleanly)
{
    const TBitmap kept = PatternBitmap(3, 3);
    auto expectAssignFails = [&](const char* message) {
        TBitmap bitmap = kept;
        try {
            Clipboard().AssignTo(bitmap);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, message);
        }
        EXPECT_TRUE(SamePixels(bitmap, kept));
    };

    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    const std::string text = dir.File("text.txt");
    std::ofstream(text) << "no picture";
    auto xclip = XclipCopy(text, "UTF8_STRING");
    ASSERT_TRUE(WaitUntil([&] { return viewer.Count(WM_DRAWCLIPBOARD) == 1; }));
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    expectAssignFails("Unsupported clipboard format");

    // PNG signature, then garbage: advertised as a picture, but no picture.
    const std::string damaged = dir.File("damaged.png");
    std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(200, 'x');
    xclip.reset();
    xclip = XclipCopy(damaged, "image/png");
    ASSERT_TRUE(WaitUntil([] { return Clipboard().HasFormat(CF_BITMAP); }));
    expectAssignFails("Bitmap image is not valid");
    viewer.Leave();
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersCannotBeRead)
{
    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    OtherClient client;
    client.OwnClipboardSilently();
    ASSERT_TRUE(WaitUntil([&] { return viewer.Count(WM_DRAWCLIPBOARD) == 1; }));
    try {
        Clipboard().HasFormat(CF_BITMAP);
        ADD_FAILURE() << "no error";
    } catch (const EClipboardException& e) {
        EXPECT_EQ(e.Message, "Cannot open clipboard");
    }
    // Taking the clipboard needs no answer from the former owner.
    Write(SolidBitmap(2, 2, clRed));
    EXPECT_TRUE(SamePixels(ReadClipboard(), SolidBitmap(2, 2, clRed)));
    viewer.Leave();
}

TEST_F(ClipboardTest, AWriteRightAfterAnotherClientTookTheClipboardStillTakesIt)
{
    Write(SolidBitmap(2, 2, clRed));
    ASSERT_TRUE(HandleEverythingQueued());
    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    // Another client takes the clipboard later than any event this program
    // has handled; X refuses an owner change stamped with that older time.
    QThread::msleep(30);
    OtherClient client;
    client.OwnClipboardSilently();
    Write(SolidBitmap(3, 3, clGreen));
    EXPECT_EQ(viewer.Count(WM_DRAWCLIPBOARD), 1); // ours; the other's change is already gone
    EXPECT_TRUE(SamePixels(ReadClipboard(), SolidBitmap(3, 3, clGreen)));
    ASSERT_TRUE(HandleEverythingQueued());
    EXPECT_EQ(viewer.Count(WM_DRAWCLIPBOARD), 1);
    viewer.Leave();
}

TEST_F(ClipboardTest, AReadRightAfterAnotherApplicationCopiedGetsItsPicture)
{
    const TBitmap source = PatternBitmap(16, 12);
    auto peer = StartPeer(SavePng(source, "source.png"), "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");
    Write(SolidBitmap(2, 2, clRed));
    ASSERT_TRUE(HandleEverythingQueued());
    Viewer viewer;
    viewer.Join();
    viewer.Clear();
    QThread::msleep(30);
    // The peer copies on a key press, so its ownership bears the key's time;
    // this program handles no X event between the copy and the read, so its
    // request bears an older one.
    Chord({ VK_CONTROL, static_cast<unsigned>(VkKeyScanA('c') & 0xFF) });
    ASSERT_EQ(peer->WaitForLine("copied", 8000, false), "copied 16 12");
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_TRUE(SamePixels(ReadClipboard(), source));
    // The news of the copy reaches the chain once, from the event loop, not
    // in the middle of the read.
    EXPECT_EQ(viewer.Count(WM_DRAWCLIPBOARD), 0);
    EXPECT_TRUE(WaitUntil([&] { return viewer.Count(WM_DRAWCLIPBOARD) == 1; }));
    ASSERT_TRUE(HandleEverythingQueued());
    EXPECT_EQ(viewer.Count(WM_DRAWCLIPBOARD), 1);
    viewer.Leave();
}

TEST_F(ClipboardTest, ChainCallsFollowTheViewerProtocol)
{
    Viewer a, b, c;
    EXPECT_EQ(SetClipboardViewer(0x7FFFFFF0), 0u); // not a window: nothing changes
    a.Join();
    b.Join();
    c.Join();
    EXPECT_EQ(a.next, 0u);
    EXPECT_EQ(b.next, a.Handle());
    EXPECT_EQ(c.next, b.Handle());

    // b leaves: the head hears of it and the one before b follows.
    ChangeClipboardChain(b.Handle(), b.next);
    EXPECT_EQ(c.Count(WM_CHANGECBCHAIN), 1);
    EXPECT_EQ(c.next, a.Handle());
    EXPECT_EQ(a.Count(WM_CHANGECBCHAIN), 0);

    // The head leaves: the next one becomes the head, nobody needs telling.
    c.Clear();
    ChangeClipboardChain(c.Handle(), c.next);
    EXPECT_EQ(ClipboardViewerHead(), a.Handle());
    EXPECT_EQ(a.Count(WM_CHANGECBCHAIN), 0);

    a.Clear();
    b.Clear();
    Write(SolidBitmap(1, 1, clRed));
    EXPECT_EQ(a.Count(WM_DRAWCLIPBOARD), 1);
    EXPECT_EQ(b.Count(WM_DRAWCLIPBOARD), 0);
    a.Leave();
    EXPECT_EQ(ClipboardViewerHead(), 0u);
}

// The bare owner of tests/helpers/owner, offering files under their types.
std::unique_ptr<Process> StartOwner(const QStringList& args)
{
    return std::make_unique<Process>(QStringLiteral(VS_BINARY_DIR "/tests/helpers/owner/owner"), args);
}

std::string SaveBmp(const TBitmap& bitmap, const std::string& file)
{
    const std::vector<uint8_t> bytes = EncodeBmp(bitmap);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

TEST_F(ClipboardTest, AnOwnerOfferingBmpAndPngIsAskedForBmpAlone)
{
    // Two different pictures, so the one that arrives tells which type was read.
    const TBitmap asBmp = PatternBitmap(7, 5);
    const TBitmap asPng = SolidBitmap(7, 5, clRed);
    auto owner = StartOwner({ QString::fromStdString("image/png=" + SavePng(asPng, "a.png")),
        QString::fromStdString("image/bmp=" + SaveBmp(asBmp, dir.File("b.bmp"))) });
    ASSERT_EQ(owner->WaitForLine("ready"), "ready");
    EXPECT_TRUE(SamePixels(ReadClipboard(), asBmp));
    EXPECT_EQ(owner->WaitForLine("request"), "request image/bmp");
    EXPECT_EQ(owner->WaitForLine("request", 300), "");
}

TEST_F(ClipboardTest, ASlowTransferIsReadToItsEndWhileTheWindowPaints)
{
    // 40 pieces, 200 ms apart: 8 seconds in all, longer than any one wait.
    const TBitmap source = PatternBitmap(200, 200);
    const std::string file = SaveBmp(source, dir.File("slow.bmp"));
    auto owner
        = StartOwner({ "--piece", "3000", "--pause", "200", QString::fromStdString("image/bmp=" + file) });
    ASSERT_EQ(owner->WaitForLine("ready"), "ready");
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    EXPECT_TRUE(SamePixels(ReadClipboard(), source));
    // The event loop went on during the read.
    EXPECT_GT(ticks, 40);
}

TEST_F(ClipboardTest, APictureBeyondTheSizeLimitIsRefusedAsTooLarge)
{
    const std::string file = dir.File("huge.bmp");
    std::ofstream(file, std::ios::binary) << testing_support::BmpHeaderOnly(70000, 2); // no pixels after it
    auto owner = StartOwner({ QString::fromStdString("image/bmp=" + file) });
    ASSERT_EQ(owner->WaitForLine("ready"), "ready");
    const TBitmap kept = PatternBitmap(3, 3);
    TBitmap bitmap = kept;
    try {
        Clipboard().AssignTo(bitmap);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Image is too large (70000 x 2)");
    }
    EXPECT_TRUE(SamePixels(bitmap, kept));
}

} // namespace

namespace
{

// Every line of `process` that starts with `prefix`, until none comes for a moment.
std::vector<std::string> LinesOf(Process& process, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (std::string line; !(line = process.WaitForLine(prefix, 300)).empty();)
        lines.push_back(line);
    return lines;
}

using Seconds = std::chrono::duration<double>;

// The error the clipboard's picture raises (empty: none), and how long it took.
std::pair<std::string, Seconds> FailedRead()
{
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
        TBitmap bitmap;
        Clipboard().AssignTo(bitmap);
    } catch (const Exception& e) {
        message = e.Message;
    }
    return { message, std::chrono::steady_clock::now() - start };
}

TEST_F(ClipboardTest, ATransferEndsAtWhatItsHeaderJustifiesCountedOverAllItsPieces)
{
    // Each owner sends its file and then zeros without end, in pieces of 64 KB.
    struct Case {
        const char* what;
        std::string type;
        std::vector<uint8_t> bytes;
        std::vector<std::string> taken; // what the owner reports handed over
    };
    const std::vector<uint8_t> noHeader(100, 'x');
    const Case cases[] = {
        // A 100 x 100 picture (30 KB): each piece is well within what the
        // header justifies (about 1 MB with the slack), only their total
        // passes it: a little more than 1 MiB is taken, not a second one.
        { "30 KB picture", "image/bmp", EncodeBmp(PatternBitmap(100, 100)), { "taken 1" } },
        // Where a header belongs, its absence justifies nothing more.
        { "PNG without header", "image/png", noHeader, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File("endless");
        std::ofstream(file, std::ios::binary)
            .write(
                reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        auto owner = StartOwner({ "--endless", QString::fromStdString(c.type + "=" + file) });
        ASSERT_EQ(owner->WaitForLine("ready"), "ready");
        EXPECT_EQ(FailedRead().first, "Bitmap image is not valid");
        EXPECT_EQ(LinesOf(*owner, "taken"), c.taken);
    }
}

TEST_F(ClipboardTest, ADrippingOwnerIsGivenUpAtTheReadsTimeBoundWhileTheWindowPaints)
{
    // A byte every half second, for ever: each piece comes well within the
    // wait for the next one, so only the bound on the whole read ends it
    // (20 seconds, and a second more for each MB received).
    const std::string file = SaveBmp(PatternBitmap(10, 10), dir.File("drip.bmp"));
    auto owner = StartOwner(
        { "--endless", "--piece", "1", "--pause", "500", QString::fromStdString("image/bmp=" + file) });
    ASSERT_EQ(owner->WaitForLine("ready"), "ready");
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    const auto [message, took] = FailedRead();
    EXPECT_EQ(message, "Cannot open clipboard");
    EXPECT_GE(took.count(), 19.0);
    EXPECT_LT(took.count(), 25.0);
    EXPECT_GT(ticks, 100); // the event loop went on
}

TEST_F(ClipboardTest, ACloseRequestDuringATransferEndsTheReadSilentlyAndClosesTheWindow)
{
    QWidget window;
    window.resize(120, 80);
    window.show();
    ASSERT_TRUE(
        WaitUntil([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }));
    const std::string file = SaveBmp(PatternBitmap(10, 10), dir.File("drip.bmp"));
    auto owner = StartOwner(
        { "--endless", "--piece", "1", "--pause", "500", QString::fromStdString("image/bmp=" + file) });
    ASSERT_EQ(owner->WaitForLine("ready"), "ready");
    // Once the owner has begun to drip, the window manager asks the window to close.
    OtherClient windowManager;
    std::chrono::steady_clock::time_point asked {};
    QObject::connect(&owner->Raw(), &QProcess::readyReadStandardOutput, [&] {
        if (asked == decltype(asked) {} && !owner->WaitForLine("request", 0, false).empty()) {
            windowManager.RequestClose(window.winId());
            asked = std::chrono::steady_clock::now();
        }
    });
    bool silent = false;
    try {
        TBitmap bitmap;
        Clipboard().AssignTo(bitmap);
    } catch (const EAbort&) {
        silent = true;
    }
    EXPECT_TRUE(silent);
    ASSERT_NE(asked, decltype(asked) {});
    // Ended by the close, long before the read's own bound (20 seconds).
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - asked).count(), 5.0);
    EXPECT_TRUE(WaitUntil([&] { return !window.isVisible(); }));
}

TEST_F(ClipboardTest, TypesThatNeverAnswerCostOneWaitInAll)
{
    // 13 image types offered, none answered: one wait of 5 seconds, then
    // no more asking (a wait for each would be 65 seconds).
    std::vector<std::string> types { "image/bmp", "image/x-bmp", "image/x-MS-bmp" };
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        if (types.size() < 13 && std::find(types.begin(), types.end(), type.toStdString()) == types.end())
            types.push_back(type.toStdString());
    ASSERT_EQ(types.size(), 13u);
    QStringList args { "--silent" };
    for (const std::string& type : types)
        args << QString::fromStdString(type + "=/dev/null");
    auto owner = StartOwner(args);
    ASSERT_EQ(owner->WaitForLine("ready"), "ready");
    const auto [message, took] = FailedRead();
    EXPECT_EQ(message, "Cannot open clipboard");
    EXPECT_LT(took.count(), 10.0);
    EXPECT_EQ(LinesOf(*owner, "request").size(), 1u);
}

TEST_F(ClipboardTest, AHugeListOfOfferedTypesCostsNoWaitForEach)
{
    // 65,000 made-up types after the real one: none is looked up by name.
    const TBitmap source = PatternBitmap(9, 4);
    const std::string file = SaveBmp(source, dir.File("listed.bmp"));
    auto owner = StartOwner({ "--more-types", "65000", QString::fromStdString("image/bmp=" + file) });
    ASSERT_EQ(owner->WaitForLine("ready", 30000), "ready");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SamePixels(ReadClipboard(), source));
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 5.0);
}

} // namespace

namespace
{

// The size limit counts the whole of an incremental transfer: 300 000 bytes
// in pieces of 64 KiB, each far below a 200 000-byte limit, are refused once
// their total passes it, with the start kept; the same limit at the file's
// exact size takes it whole.
TEST_F(ClipboardTest, TheSizeLimitHoldsForTheTotalOfAnIncrementalTransfer)
{
    std::vector<uint8_t> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string file = dir.File("pieces.bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const struct {
        size_t limit;
        x11::SelectionResult::Status status;
        size_t kept;
    } cases[] = {
        { 200000, x11::SelectionResult::TooLarge, 200000 },
        { 300000, x11::SelectionResult::Done, 300000 },
        { 299999, x11::SelectionResult::TooLarge, 299999 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        auto owner = StartOwner({ QString::fromStdString("application/x-test=" + file) });
        ASSERT_EQ(owner->WaitForLine("ready"), "ready");
        x11::SelectionReader reader;
        const x11::SelectionResult got = reader.Read("application/x-test", c.limit);
        EXPECT_EQ(got.status, c.status);
        ASSERT_EQ(got.data.size(), c.kept);
        EXPECT_TRUE(std::equal(got.data.begin(), got.data.end(), bytes.begin()));
    }
}

} // namespace
