// What the desktop program takes from its command line: files to open, or a
// request for its usage or version, which it prints without opening a window,
// or for a round trip by the program already running.
#pragma once

#include <string>

struct TCommandLine {
    enum class TAction { Run, Help, Version, RoundTrip, BadUsage };
    TAction Action = TAction::Run;
    // The watermark: --watermark FILE (a watermark file or a picture), or a
    // watermark file (.wmk) named alone; empty when none was given.
    std::string Watermark;
    // The main picture: any other file named; empty when none was given.
    std::string Picture;
    // What was wrong, for BadUsage.
    std::string Problem;
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);

std::string UsageText();
std::string VersionText();

// Exit statuses: a usage error, as the command-line tool gives it too.
inline constexpr int kExitBadUsage = 2;
// --round-trip with no program running to do it.
inline constexpr int kExitNoInstance = 1;
