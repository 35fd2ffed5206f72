// The X server connection that Qt's xcb platform opened, as an Xlib display,
// and a trap that turns X errors into return values. Internal to the X11
// calls; Xlib's headers stay out of every other header.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace x11
{

// Qt's display, or null when the program does not run on an X server (other
// Qt platforms, or no QGuiApplication yet).
Display* QtDisplay();
unsigned long RootOf(Display* display);
// The name of Qt's display, to open a connection of one's own; empty when none.
std::string QtDisplayName();
// Waits until the server has handled every request made so far.
void Sync(Display* display);
// The modifier bit that Num Lock sets (usually Mod2), 0 when no key has it.
unsigned NumLockMask(Display* display);
// The window that owns the named selection ("CLIPBOARD") on the server now; 0: none.
unsigned long SelectionOwner(Display* display, const char* selection);

// Collects the X errors of the requests made while it lives instead of
// letting Xlib's default handler end the program. Finish() waits until the
// server has answered every request and tells the first error code (0: none).
// Only one trap at a time: Xlib's error handler belongs to the whole process.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    int Finish();

private:
    Display* display_;
    bool finished_ = false;
};

} // namespace x11
