// Clipboard transfers of a full-HD picture between this program and another
// application (the peer test program), as the hotkey round trip makes them.
// Run under an X server, from the build folder:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench/bench_clipboard
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/Clipboard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace
{

// A fixed pattern, so each run transfers the same bytes. Values wrap at 256: at x = 300, y = 2 the
// three bytes are 46 (302 - 256), 134 (902 - 768) and 10.
TBitmap Picture1080p()
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(1920, 1080);
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            row[3 * x] = static_cast<uint8_t>(x ^ y);
            row[3 * x + 1] = static_cast<uint8_t>(x * 3 + y);
            row[3 * x + 2] = static_cast<uint8_t>(y * 5);
        }
    }
    return bitmap;
}

// The peer beside the benchmark: build/bench/.. /tests/helpers/peer/peer.
class Peer
{
public:
    explicit Peer(const QString& image)
    {
        const QString program = QCoreApplication::applicationDirPath() + "/../tests/helpers/peer/peer";
        QStringList args;
        if (!image.isEmpty())
            args << "--image" << image;
        // Standard output carries the peer's replies, which WaitFor reads; its error output goes
        // straight to ours.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
        if (!process_.waitForStarted(5000) || WaitFor("ready").empty())
            throw std::runtime_error("the peer did not start: " + program.toStdString());
    }
    // Closing the peer's input tells it that no more commands will come. It is killed if it has
    // not ended within 3 seconds.
    ~Peer()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000))
            process_.kill();
    }

    // QProcess buffers the write and sends it as events are processed, so a WaitFor should follow.
    void Send(const char* line) { process_.write(QByteArray(line) + "\n"); }

    // Runs the event loop (this program may be the clipboard's owner the peer
    // reads from) until the peer reports a line with the prefix.
    std::string WaitFor(const std::string& prefix)
    {
        // The timer wakes the blocking processEvents call below every 5 ms. Without it a silent
        // peer could hold the loop past the 20 second limit.
        QTimer tick;
        tick.start(5);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            while (process_.canReadLine()) {
                const std::string line = process_.readLine().trimmed().toStdString();
                // Lines with another prefix are read and dropped, so replies must be awaited in
                // the order they come.
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Timed out: an empty string, which matches no expected reply.
        return {};
    }

private:
    QProcess process_;
};

void BM_OurPicturePastedByTheOtherApplication(benchmark::State& state)
{
    Peer peer({});
    const TBitmap picture = Picture1080p();
    TPicture holder;
    holder.SetGraphic(&picture);
    for (auto _ : state) {
        // Assigned anew in each pass, so the time covers offering the picture as well as the
        // peer's paste. Comparing the whole reply checks the size too.
        Clipboard().Assign(holder);
        peer.Send("paste");
        if (peer.WaitFor("pasted") != "pasted 1920 1080")
            state.SkipWithError("the peer did not paste");
    }
}
// Wall time counts, because part of the work happens in the peer's process.
BENCHMARK(BM_OurPicturePastedByTheOtherApplication)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureCopiedByTheOtherApplicationRead(benchmark::State& state)
{
    // Declared before the peer, so the folder with its picture is removed only after the peer has
    // ended.
    QTemporaryDir dir;
    const QString file = dir.filePath("picture.png");
    ImageOfBitmap(Picture1080p()).save(file, "PNG");
    Peer peer(file);
    TBitmap received;
    for (auto _ : state) {
        peer.Send("copy");
        peer.WaitFor("copied");
        Clipboard().AssignTo(received);
    }
    if (received.Width() != 1920)
        state.SkipWithError("nothing read");
}
BENCHMARK(BM_PictureCopiedByTheOtherApplicationRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversions alone, without clipboard or peer, to set against the transfers above.
void BM_BitmapToImageAndBack(benchmark::State& state)
{
    const TBitmap picture = Picture1080p();
    for (auto _ : state) {
        TBitmap back = BitmapOfImage(ImageOfBitmap(picture));
        benchmark::DoNotOptimize(back.ScanLine(0));
    }
}
BENCHMARK(BM_BitmapToImageAndBack)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run: the clipboard, the event loop and the peer's path all
    // depend on it.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
