// The desktop program: the main window, then the options window (hidden),
// then the event loop. The command line asks for help or the version, or
// names files to open once the window is shown.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "platform/controls/Forms.h"
#include "platform/imageformats/Registry.h"
#include "platform/session/TriggerSocket.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const TCommandLine line = ParseCommandLine(argc, argv);
    switch (line.Action) {
    case TCommandLine::TAction::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case TCommandLine::TAction::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case TCommandLine::TAction::BadUsage:
        std::fprintf(stderr, "vellumstamper: %s\nTry 'vellumstamper --help' for more information.\n",
            line.Problem.c_str());
        return kExitBadUsage;
    case TCommandLine::TAction::RoundTrip:
        if (session::AskForRoundTrip() == session::TriggerAnswer::Done)
            return 0;
        std::fputs("vellumstamper: no vellumstamper is running to do a round trip\n", stderr);
        return kExitNoInstance;
    case TCommandLine::TAction::Run:
        break;
    }
    // The windows need X11: under Wayland we run through XWayland, and reach
    // the compositor on a connection of our own (StartDesktopPaths).
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        std::fprintf(stderr,
            "vellumstamper: no X11 display (DISPLAY is not set); "
            "start it inside an X11 or XWayland desktop session\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt sees only the program's name: file names are ours, never its options.
    int qtArgc = 1;
    QApplication qtApplication(qtArgc, argv);
    QApplication::setApplicationName("vellumstamper");
    // No display name: Qt would append it to every window caption.
    QGuiApplication::setDesktopFileName("vellumstamper");
    RegisterImageFormats();

    TApplication application(nullptr);
    Application = &application;
    SetProgramIcon();
    CreateProgramWindows();
    EndWithTheMainWindow();
    StartDesktopPaths();
    RestoreHotkeyWhenShown();
    OpenFilesWhenShown(line.Watermark, line.Picture);
    Application->Run();
    EndDesktopPaths();
    return 0;
}
