// KolourPaint, KDE's paint program, as the application a person works in
// during the hotkey round trip. It runs with a home folder of its own (so no
// setting survives a run), gets the keyboard focus the way a window manager
// would give it, and is driven by key presses from another X client.
#pragma once

#include "x11/X11TestSupport.h"

#include <QImage>

#include <memory>
#include <string>

class KolourPaint
{
public:
    // Starts it on a picture file; its settings go into `home`.
    KolourPaint(const std::string& picture, const std::string& home);
    // Waits until its main window is shown, then gives it the keyboard focus;
    // false when it did not come up in time.
    bool WaitUntilFocused(x11test::OtherClient& person, int timeoutMs = 30000);
    // Ctrl+A: the whole picture selected.
    bool SelectAll(x11test::OtherClient& person);
    // Waits until its title marks the document modified ("name * — KolourPaint"):
    // a paste landed.
    bool WaitUntilModified(x11test::OtherClient& person, int timeoutMs = 20000);
    // Ctrl+A, Ctrl+C, then the PNG it offers once it owns the clipboard
    // (null when it did not take the clipboard in time).
    QImage CopyPicture(x11test::OtherClient& person, int timeoutMs = 20000);
    unsigned long Window() const { return window_; }

private:
    std::unique_ptr<x11test::Process> process_;
    unsigned long window_ = 0;
};

// Whether KolourPaint is installed.
bool HaveKolourPaint();
