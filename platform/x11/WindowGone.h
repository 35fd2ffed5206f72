// A top-level window that another X client destroys (xdotool windowclose, a
// misbehaving window manager) leaves Qt with a widget and no window: the
// program would go on running with nothing on screen. This tells it instead.
#pragma once

#include <functional>

class QWidget;

// Calls `gone` once when the X window of `window` is destroyed by anyone but
// Qt itself (Qt drops the widget's window id before it destroys its own).
void WhenWindowDestroyed(QWidget* window, std::function<void()> gone);
