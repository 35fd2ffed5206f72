// Messages on standard error and, on a terminal, a progress line below them:
// a bar, files done out of all, files per second and the time left. The line
// never reaches the terminal's last column (no wrapping on narrow terminals)
// and drops its parts one by one, least useful first, when space runs out.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

// The progress line for `done` of `total` files after `elapsedSeconds`, at
// most columns - 1 characters (empty when nothing fits).
std::string FormatProgressLine(int done, int total, double elapsedSeconds, int columns);

// Durations as "M:SS" or "H:MM:SS".
std::string FormatDuration(double seconds);

class TReporter
{
public:
    // progress: draw the progress line (only ever on a terminal).
    TReporter(int total, bool progress);
    ~TReporter();
    TReporter(const TReporter&) = delete;
    TReporter& operator=(const TReporter&) = delete;

    // One line on standard error, above the progress line. Thread-safe.
    void Message(const std::string& text);
    // Counts one more file done. Thread-safe.
    void FileDone();
    int Done() const;
    // Draws the line again when it is due (at most ten times a second).
    void Refresh(bool force = false);
    // Final state of the line, then a new line.
    void Finish();

    // Whether both standard output and standard error go to a terminal that can show the line.
    static bool ProgressWanted();

private:
    void ClearLineLocked();
    void DrawLocked();

    mutable std::mutex mutex_;
    const int total_;
    const bool progress_;
    int done_ = 0;
    bool lineShown_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};
