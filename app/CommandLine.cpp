#include "app/CommandLine.h"

#ifndef VS_VERSION
#define VS_VERSION "unknown"
#endif

TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            line.Files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.Action = TCommandLine::TAction::Help;
            return line;
        } else if (arg == "--round-trip") {
            line.Action = TCommandLine::TAction::RoundTrip;
            return line;
        } else if (arg == "-V" || arg == "--version") {
            line.Action = TCommandLine::TAction::Version;
            return line;
        } else {
            line.Action = TCommandLine::TAction::BadUsage;
            line.Problem = "unknown option '" + arg + "'";
            return line;
        }
    }
    return line;
}

std::string UsageText()
{
    return "Usage: vellumstamper [OPTION]... [FILE]...\n"
           "Stamp a watermark into pictures: the main picture with a watermark panel\n"
           "floating over it, every command in the popup menu (right mouse button).\n"
           "\n"
           "Each FILE is opened when the window is shown: a watermark file (.wmk) is\n"
           "loaded into the watermark panel, as \"Load saved watermark\" does; any other\n"
           "picture becomes the main picture.\n"
           "\n"
           "      --round-trip  have the running vellumstamper do one hotkey round trip\n"
           "                    in the application with the keyboard focus, and exit;\n"
           "                    bind it to a key where the desktop keeps the program\n"
           "                    from registering its hotkey itself\n"
           "  -h, --help        print this help and exit\n"
           "  -V, --version     print the version and exit\n"
           "\n"
           "The program needs an X11 session (or XWayland). Its opening watermark and\n"
           "options are kept in $XDG_CONFIG_HOME/vellumstamper/ (by default\n"
           "~/.config/vellumstamper/). See vellumstamper(1).\n";
}

std::string VersionText()
{
    return "vellumstamper " VS_VERSION "\n";
}
