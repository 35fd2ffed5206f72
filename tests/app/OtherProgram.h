// A program from Debian that a person works in during the desktop tests. It
// runs with a home folder of its own (so no setting survives a run), gets
// the keyboard focus the way a window manager would give it, and is driven
// by key presses from another X client.
#pragma once

#include "x11/X11TestSupport.h"

#include <QStringList>

#include <initializer_list>
#include <memory>
#include <string>

class OtherProgram
{
public:
    // Starts `program` with `args`; its settings go into `home`. Its main
    // window is the first one of `windowClass` it shows.
    OtherProgram(
        const QString& program, const QString& windowClass, const QStringList& args, const std::string& home);
    virtual ~OtherProgram() = default;
    // Waits until its main window is shown, then gives it the keyboard focus;
    // false when it did not come up in time.
    bool WaitUntilFocused(x11test::OtherClient& person, int timeoutMs = 30000);
    unsigned long Window() const { return window_; }

protected:
    std::unique_ptr<x11test::Process> process_;
    QString windowClass_;
    unsigned long window_ = 0;
};

// Whether every one of these programs is installed (xdotool finds the windows).
bool HavePrograms(std::initializer_list<const char*> programs);
