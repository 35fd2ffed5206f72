// KolourPaint, KDE's paint program, as the application a person works in
// during the hotkey round trip.
#pragma once

#include "OtherProgram.h"

#include <QImage>

#include <memory>
#include <string>

class KolourPaint : public OtherProgram
{
public:
    // Starts it on a picture file; its settings go into `home`.
    KolourPaint(const std::string& picture, const std::string& home);
    // Ctrl+A: the whole picture selected.
    bool SelectAll(x11test::OtherClient& person);
    // Waits until its title marks the document modified ("name * — KolourPaint"):
    // a paste landed.
    bool WaitUntilModified(x11test::OtherClient& person, int timeoutMs = 20000);
    // Ctrl+A, Ctrl+C, then the PNG it offers once it owns the clipboard
    // (null when it did not take the clipboard in time).
    QImage CopyPicture(x11test::OtherClient& person, int timeoutMs = 20000);
};

// Whether KolourPaint is installed.
bool HaveKolourPaint();
