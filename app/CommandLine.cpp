/*
 * Turns the argument vector into a TCommandLine and supplies the usage and version texts.
 * ParseCommandLine reads from left to right and sorts each argument into an option or a file;
 * TakeFile puts a name into the watermark or the picture slot, and Refuse records a problem.
 * Leaving the Run action ends the reading, so the first of help, version, round trip or misuse
 * decides the outcome and later arguments are not looked at.
 */
#include "app/CommandLine.h"

#ifndef VS_VERSION
#define VS_VERSION "unknown"
#endif

namespace
{

bool IsWatermarkFile(const std::string& name)
{
    // The size is tested first because size() - 4 is unsigned and would wrap for a shorter name.
    // "a.wmk" has 5 characters and is compared from offset 1; a bare ".wmk" does not pass.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".wmk") == 0;
}

void Refuse(TCommandLine& line, std::string problem)
{
    line.Action = TCommandLine::TAction::BadUsage;
    line.Problem = std::move(problem);
}

// A file named on the line: a watermark file goes to the panel, a picture is the main picture.
void TakeFile(TCommandLine& line, const std::string& name, bool asWatermark)
{
    // A reference, so the test and the assignment below serve both slots; its address later tells
    // which message to give.
    std::string& slot = asWatermark || IsWatermarkFile(name) ? line.Watermark : line.Picture;
    if (slot.empty()) {
        slot = name;
        return;
    }
    if (&slot == &line.Watermark)
        Refuse(line, "more than one watermark: '" + line.Watermark + "' and '" + name + "'");
    else
        Refuse(line,
            "more than one picture: '" + line.Picture + "' and '" + name
                + "' (a watermark picture goes with --watermark)");
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc && line.Action == TCommandLine::TAction::Run; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names, and so does everything after "--",
        // even with a leading dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            TakeFile(line, arg, false);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.Action = TCommandLine::TAction::Help;
        } else if (arg == "--round-trip") {
            line.Action = TCommandLine::TAction::RoundTrip;
        } else if (arg == "-V" || arg == "--version") {
            line.Action = TCommandLine::TAction::Version;
        } else if (arg == "-w" || arg == "--watermark") {
            // Without this test ++i would step past the last argument. The argument taken is not
            // examined, so one with a leading dash is a file name here.
            if (i + 1 == argc)
                Refuse(line, "option '" + arg + "' needs a file");
            else
                TakeFile(line, argv[++i], true);
        } else if (arg.rfind("--watermark=", 0) == 0) {
            // 12 is the length of "--watermark=", so "--watermark=a.png" gives "a.png".
            TakeFile(line, arg.substr(12), true);
        } else {
            Refuse(line, "unknown option '" + arg + "'");
        }
    }
    return line;
}

std::string UsageText()
{
    return "Usage: vellumstamper [--watermark FILE] [PICTURE]\n"
           "       vellumstamper --round-trip\n"
           "Stamp a watermark into pictures: the main picture with a watermark panel\n"
           "floating over it, every command in the popup menu (right mouse button).\n"
           "\n"
           "PICTURE becomes the main picture. The watermark panel takes FILE: a\n"
           "watermark file (.wmk) as \"Load saved watermark\" loads it, a picture as\n"
           "\"Load new graphic\" does. A .wmk file named without --watermark goes to\n"
           "the panel as well.\n"
           "\n"
           "  -w, --watermark FILE  load FILE into the watermark panel\n"
           "      --round-trip      have the running vellumstamper do one hotkey round\n"
           "                        trip in the application with the keyboard focus, and\n"
           "                        exit; bind it to a key where the desktop keeps the\n"
           "                        program from registering its hotkey itself\n"
           "  -h, --help            print this help and exit\n"
           "  -V, --version         print the version and exit\n"
           "\n"
           "The program needs an X11 session (or XWayland). Its opening watermark and\n"
           "options are kept in $XDG_CONFIG_HOME/vellumstamper/ (by default\n"
           "~/.config/vellumstamper/). See vellumstamper(1).\n";
}

std::string VersionText()
{
    // The literals are joined by the compiler, so VS_VERSION must be defined as a quoted string.
    return "vellumstamper " VS_VERSION "\n";
}
