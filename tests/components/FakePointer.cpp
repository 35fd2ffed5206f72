/*
 * Opens its own connection to the default X display and sends pointer motion and buttons through
 * XTest, syncing after each so the server has handled it on return.
 */
#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

FakePointer::FakePointer()
    : display_(XOpenDisplay(nullptr))
{
}

FakePointer::~FakePointer()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

void FakePointer::MoveTo(int x, int y)
{
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
}

void FakePointer::Button(int button, bool down)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XSync(display_, False);
}
