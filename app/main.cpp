// The desktop program: the main window, then the options window (hidden),
// then the event loop. The program reads no arguments of its own.
#include "app/Program.h"
#include "platform/controls/Forms.h"
#include "platform/imageformats/Registry.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // The hotkey and the synthetic keys need X11: under Wayland we run
    // through XWayland.
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        std::fprintf(stderr, "vellumstamper: no X11 display (DISPLAY is not set); "
                             "start it inside an X11 or XWayland desktop session\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName("vellumstamper");
    QApplication::setApplicationDisplayName("Vellumstamper");
    RegisterImageFormats();

    TApplication application(nullptr);
    Application = &application;
    CreateProgramWindows();
    Application->Run();
    return 0;
}
