// The hotkey round trip as a person makes it: from the press of Ctrl+F12 in
// another application to that application's paste of the stamped picture,
// with the whole program (both windows) running in this process as in the
// tests. The other application is the tests' peer program, which offers
// every picture type Qt knows at once (BMP and PNG among them), at three
// sizes, and KolourPaint at full HD. The press is a burst (all four key
// events at once), so no hold time is counted.
//
// Run under an X server, from the build folder (KolourPaint and xdotool as
// scripts/install-deps.sh installs them):
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench/bench_roundtrip [rounds]
// VS_TRACE=1 prints what the server recorded in each round.
//
// Each row gives the median of the rounds (5 unless told). "total" runs with
// nothing watching. The split comes from as many further rounds in which the
// X server's RECORD extension reports every key event and clipboard request
// as it handles it, so each stretch belongs to the program that was working:
//   press   key down to our synthetic Ctrl+C (we wait for the keys to be up)
//   copy    Ctrl+C to the application taking the clipboard
//   answer  (theirs) the application converting its picture while we wait
//   read    the rest until our clipboard write: our decode, the stamp
//   send V  our clipboard write to our synthetic Ctrl+V
//   answer  (ours) our conversion of the stamped picture while it waits
//   paste   Ctrl+V to the paste seen (the peer's line, KolourPaint's title),
//           less our answer
// ours = press + read + send V + our answer; theirs = the rest. The
// columns are medians each, so they need not add up to the total.
#include "app/Program.h"
#include "app/Unit11.h"
#include "app/Unit12.h"
#include "desktop/RoundTrip.h"
#include "persist/AppFiles.h"
#include "platform/controls/Forms.h"
#include "platform/imageformats/Registry.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/X11Connection.h"
#include "tests/app/KolourPaint.h"
#include "tests/x11/X11TestSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <X11/Xlib.h>

namespace
{

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using x11test::ServerEvent;

// How long the requestors of the CLIPBOARD waited for its owner between two
// instants: from each request to the owner's answer, and, in a transfer in
// chunks, from each chunk taken to the next one written.
double OwnerWait(const std::vector<ServerEvent>& events, Clock::time_point from, Clock::time_point to)
{
    double waited = 0;
    bool waiting = false;
    Clock::time_point since {};
    unsigned long window = 0, property = 0;
    auto answered = [&](const ServerEvent& e) {
        if (waiting)
            waited += Ms(e.at - since);
        waiting = false;
    };
    for (const ServerEvent& e : events) {
        if (e.at < from || e.at > to)
            continue;
        if (e.kind == ServerEvent::Convert) {
            waiting = true;
            since = e.at;
            window = e.window;
            property = e.property;
        } else if (e.kind == ServerEvent::Notify && e.window == window) {
            answered(e);
        } else if (e.kind == ServerEvent::Delete && e.window == window && e.atom == property) {
            waiting = true; // a wait that no chunk ends is the transfer's end
            since = e.at;
        } else if (e.kind == ServerEvent::NewValue && e.window == window && e.atom == property) {
            answered(e);
        }
    }
    return waited;
}

struct Split {
    double total, press, copy, theirAnswer, ourRead, sendPaste, ourAnswer, paste;
    double Ours() const { return press + ourRead + sendPaste + ourAnswer; }
    double Theirs() const { return copy + theirAnswer + paste; }
};

std::optional<Split> SplitOf(
    const std::vector<ServerEvent>& events, Clock::time_point end, unsigned f12, unsigned c, unsigned v)
{
    // The marks in their order: F12 down, our Ctrl+C, its clipboard, ours, our Ctrl+V.
    std::vector<Clock::time_point> marks;
    size_t from = 0;
    auto next = [&](const std::function<bool(const ServerEvent&)>& is) {
        for (; from < events.size(); ++from)
            if (is(events[from])) {
                marks.push_back(events[from++].at);
                return true;
            }
        return false;
    };
    const bool found
        = next([&](const ServerEvent& e) { return e.kind == ServerEvent::KeyDown && e.keycode == f12; })
        && next([&](const ServerEvent& e) { return e.kind == ServerEvent::KeyDown && e.keycode == c; })
        && next([&](const ServerEvent& e) { return e.kind == ServerEvent::SetOwner; })
        && next([&](const ServerEvent& e) { return e.kind == ServerEvent::SetOwner; })
        && next([&](const ServerEvent& e) { return e.kind == ServerEvent::KeyDown && e.keycode == v; });
    if (!found)
        return std::nullopt;
    Split s {};
    s.total = Ms(end - marks[0]);
    s.press = Ms(marks[1] - marks[0]);
    s.copy = Ms(marks[2] - marks[1]);
    s.theirAnswer = OwnerWait(events, marks[2], marks[3]);
    s.ourRead = Ms(marks[3] - marks[2]) - s.theirAnswer;
    s.sendPaste = Ms(marks[4] - marks[3]);
    s.ourAnswer = OwnerWait(events, marks[4], end);
    s.paste = Ms(end - marks[4]) - s.ourAnswer;
    return s;
}

// One line per event: milliseconds since the first, kind (ServerEvent::Kind),
// window, the atom's name, property, key.
void PrintTrace(const std::vector<ServerEvent>& events)
{
    Display* display = x11::QtDisplay();
    for (const ServerEvent& e : events) {
        char* name = e.atom != 0 ? XGetAtomName(display, e.atom) : nullptr;
        std::printf("  %8.1f  %d  %8lx %-24s %5lu %3u\n", Ms(e.at - events.front().at),
            static_cast<int>(e.kind), e.window, name != nullptr ? name : "", e.property, e.keycode);
        if (name != nullptr)
            XFree(name);
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One application with a picture open, focused, ready for the hotkey.
class OtherApplication
{
public:
    virtual ~OtherApplication() = default;
    // Waits for the paste; when it was seen, or nothing.
    virtual std::optional<Clock::time_point> WaitForPaste() = 0;
};

class PeerApplication : public OtherApplication
{
public:
    explicit PeerApplication(const std::string& file)
        : peer_(x11test::StartPeer(file, ""))
    {
        if (peer_->WaitForLine("ready") != "ready")
            throw std::runtime_error("the peer did not get the focus");
    }
    std::optional<Clock::time_point> WaitForPaste() override
    {
        if (peer_->WaitForLine("pasted", 120000).empty())
            return std::nullopt;
        return Clock::now();
    }

private:
    std::unique_ptr<x11test::Process> peer_;
};

class KolourPaintApplication : public OtherApplication
{
public:
    KolourPaintApplication(const std::string& file, const std::string& home, x11test::OtherClient& person)
        : paint_(file, home)
        , person_(person)
    {
        if (!paint_.WaitUntilFocused(person) || !paint_.SelectAll(person))
            throw std::runtime_error("KolourPaint did not come up");
    }
    std::optional<Clock::time_point> WaitForPaste() override
    {
        if (!paint_.WaitUntilModified(person_, 120000))
            return std::nullopt;
        return Clock::now();
    }

private:
    KolourPaint paint_;
    x11test::OtherClient& person_;
};

struct Row {
    const char* application;
    int width, height;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool trace = std::getenv("VS_TRACE") != nullptr;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();

    RegisterImageFormats();
    SetProgramPathOverride(folder + "/vellumstamper");
    auto app = std::make_unique<TApplication>(nullptr);
    Application = app.get();
    app->MessageBoxHook = [](const std::string&, const std::string&, unsigned) { return IDOK; };
    CreateProgramWindows();
    Form2->Button1Click(Form2); // Ctrl+F12

    x11test::OtherClient person;
    const unsigned f12 = x11::KeycodeOfVirtualKey(VK_F12);
    const unsigned c = x11::KeycodeOfVirtualKey('C');
    const unsigned v = x11::KeycodeOfVirtualKey('V');
    const x11test::PressStyle burst { "burst", 0, false, 0 };

    std::printf("%-11s %9s | %7s | %6s %6s %7s %7s %7s %7s %7s | %6s %7s  (ms, median of %d)\n",
        "application", "size", "total", "press", "copy", "answer", "read", "send V", "answer", "paste",
        "ours", "theirs", rounds);
    std::printf("%-11s %9s | %7s | %6s %6s %7s %7s %7s %7s %7s |\n", "", "", "", "ours", "theirs", "theirs",
        "ours", "ours", "ours", "theirs");
    const Row rows[] = {
        { "peer", 640, 480 },
        { "peer", 1920, 1080 },
        { "peer", 3840, 2160 },
        { "KolourPaint", 1920, 1080 },
    };
    for (const Row& row : rows) {
        const bool paint = std::string(row.application) == "KolourPaint";
        if (paint && !HaveKolourPaint()) {
            std::printf("%-11s: not installed\n", row.application);
            continue;
        }
        const std::string file = folder + "/picture" + (paint ? ".png" : ".bmp");
        x11test::OtherApplicationPicture(row.width, row.height).save(QString::fromStdString(file));
        // KolourPaint is started afresh for each round: its title tells of the
        // first paste only. The peer serves all rounds of a row.
        std::unique_ptr<OtherApplication> peer;
        auto open = [&](int round) -> OtherApplication& {
            if (paint) {
                peer.reset();
                peer = std::make_unique<KolourPaintApplication>(
                    file, folder + "/home" + std::to_string(round), person);
            } else if (!peer) {
                peer = std::make_unique<PeerApplication>(file);
            }
            return *peer;
        };
        auto once = [&](int round) -> std::optional<Clock::time_point> {
            OtherApplication& application = open(round);
            person.StartPress(x11test::PersonChord({ VK_CONTROL }, VK_F12, burst));
            const auto pasted = application.WaitForPaste();
            // A press within the settle time after a paste-back is taken for the
            // same press again and ignored: the next round waits it out, as a
            // person pressing again would.
            QEventLoop settle;
            QTimer::singleShot(kRoundTripSettleMs + 100, &settle, &QEventLoop::quit);
            settle.exec();
            return pasted;
        };

        std::vector<double> totals;
        for (int round = 0; round < rounds; ++round) {
            const auto end = once(round);
            if (!end)
                break;
            totals.push_back(Ms(*end - person.PressTimes().at(1)));
        }
        std::vector<Split> splits;
        {
            x11test::ServerRecord record;
            for (int round = 0; round < rounds; ++round) {
                record.TakeAll();
                const auto end = once(rounds + round);
                if (!end)
                    break;
                const std::vector<ServerEvent> events = record.TakeAll();
                if (trace)
                    PrintTrace(events);
                if (auto split = SplitOf(events, *end, f12, c, v))
                    splits.push_back(*split);
            }
        }
        peer.reset();
        if (totals.size() < static_cast<size_t>(rounds) || splits.empty()) {
            std::printf("%-11s %4dx%-4d | no paste (%zu of %d rounds, %zu split)\n", row.application,
                row.width, row.height, totals.size(), rounds, splits.size());
            continue;
        }
        auto median = [&](double Split::*field) {
            std::vector<double> values;
            for (const Split& s : splits)
                values.push_back(s.*field);
            return Median(values);
        };
        auto medianOf = [&](double (Split::*part)() const) {
            std::vector<double> values;
            for (const Split& s : splits)
                values.push_back((s.*part)());
            return Median(values);
        };
        std::printf("%-11s %4dx%-4d | %7.1f | %6.1f %6.1f %7.1f %7.1f %7.1f %7.1f %7.1f | %6.1f %7.1f\n",
            row.application, row.width, row.height, Median(totals), median(&Split::press),
            median(&Split::copy), median(&Split::theirAnswer), median(&Split::ourRead),
            median(&Split::sendPaste), median(&Split::ourAnswer), median(&Split::paste),
            medianOf(&Split::Ours), medianOf(&Split::Theirs));
        std::fflush(stdout);
    }
    app.reset();
    Application = nullptr;
    Form1 = nullptr;
    Form2 = nullptr;
    return 0;
}
