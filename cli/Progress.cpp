/*
 * Shows progress as one line on standard error, redrawn in place, with messages printed between
 * redraws. FileDone only counts; Refresh and Finish take that count and the time since
 * construction, fit them to the terminal's width and write the result over the previous line. One
 * mutex guards the count, the flags and the writing, and the helpers ending in Locked need their
 * caller to hold it. After Finish nothing more is drawn, but messages still print.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

std::string FormatDuration(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 seconds give 1:00 and not 0:60. The
    // upper limit is 99:59:59, which keeps a huge estimate within the buffer.
    const long long s = std::llround(std::max(0.0, std::min(seconds, 359999.0)));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string FormatProgressLine(int done, int total, double elapsedSeconds, int columns)
{
    // The last column stays free: writing there makes some terminals wrap.
    const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d", done, total);
    const std::string counts = text;
    const double rate = elapsedSeconds > 0 ? done / elapsedSeconds : 0.0;
    std::snprintf(text, sizeof text, rate >= 10 ? "%.0f/s" : "%.1f/s", rate);
    const std::string speed = text;
    // 30 of 120 files in 60 seconds make 0.5/s, so the other 90 need 180 seconds: "3:00 left".
    // With nothing done there is no rate to divide by.
    const std::string left = done >= total ? FormatDuration(elapsedSeconds) + " total"
        : done > 0 && rate > 0             ? FormatDuration((total - done) / rate) + " left"
                                           : "--:-- left";

    // The parts in the order they are given up.
    std::vector<std::string> parts { counts, speed, left };
    auto joined = [&] {
        std::string line;
        for (const std::string& part : parts)
            line += (line.empty() ? "" : "  ") + part;
        return line;
    };
    // The time goes first, then the speed; the counts are never popped, so one part remains to
    // test against the width.
    while (parts.size() > 1 && joined().size() > width)
        parts.pop_back();
    std::string line = joined();
    if (line.size() > width)
        return {};

    // A bar in front when at least ten cells of it fit.
    constexpr size_t kMinBar = 10, kMaxBar = 40;
    if (line.size() + 3 + kMinBar <= width) {
        // Three characters go to the brackets and the space. At 80 columns a 24-character line
        // leaves 52, capped to 40 cells, and 30 of 120 files fill 10.
        const size_t cells = std::min(kMaxBar, width - line.size() - 3);
        const size_t filled = total > 0
            ? cells * static_cast<size_t>(std::clamp(done, 0, total)) / static_cast<size_t>(total)
            : cells;
        line = "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " + line;
    }
    return line;
}

namespace
{

int TerminalColumns()
{
    winsize size {};
    // Asked again at each draw, so a resized window is followed.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS"))
        if (const int n = std::atoi(columns); n > 0)
            return n;
    return 80;
}

} // namespace

bool TReporter::ProgressWanted()
{
    if (!::isatty(STDERR_FILENO) || !::isatty(STDOUT_FILENO))
        return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

TReporter::TReporter(int total, bool progress)
    : total_(total)
    , progress_(progress)
    , start_(std::chrono::steady_clock::now())
    , lastDraw_(start_)
{
}

TReporter::~TReporter()
{
    std::lock_guard lock(mutex_);
    ClearLineLocked();
}

void TReporter::Message(const std::string& text)
{
    std::lock_guard lock(mutex_);
    ClearLineLocked();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void TReporter::FileDone()
{
    std::lock_guard lock(mutex_);
    ++done_;
}

int TReporter::Done() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

void TReporter::Refresh(bool force)
{
    std::lock_guard lock(mutex_);
    if (!progress_ || finished_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The interval holds only while the line is on screen: once Message has erased it, the next
    // call draws at once.
    if (!force && lineShown_ && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    DrawLocked();
}

void TReporter::Finish()
{
    std::lock_guard lock(mutex_);
    if (!progress_ || finished_)
        return;
    DrawLocked();
    if (lineShown_)
        std::fputs("\n", stderr);
    std::fflush(stderr);
    // The line now stays as ordinary output: with this flag down, neither a later Message nor the
    // destructor erases it.
    lineShown_ = false;
    finished_ = true;
}

void TReporter::ClearLineLocked()
{
    if (!lineShown_)
        return;
    std::fputs("\r\x1b[K", stderr);
    lineShown_ = false;
}

void TReporter::DrawLocked()
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line = FormatProgressLine(done_, total_, elapsed, TerminalColumns());
    // Erasing to the end of the line also removes what a wider terminal left.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    lineShown_ = true;
}
