/*
 * Hands out the Xlib display that Qt holds, wraps a few Xlib calls and records X errors. Errors
 * arrive late and through one handler for the whole process, so the trap keeps its state in
 * globals and syncs at both ends. The first sync leaves older errors to the handler before it, the
 * last one brings in those of the requests made in between.
 */
#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace x11
{

namespace
{

using Handler = int (*)(Display*, XErrorEvent*);

int g_firstError = 0;
Handler g_previous = nullptr;

int RecordError(Display*, XErrorEvent* event)
{
    // Later errors leave the first code as it is.
    if (g_firstError == 0)
        g_firstError = event->error_code;
    return 0;
}

} // namespace

Display* QtDisplay()
{
    auto* app = qGuiApp;
    if (app == nullptr)
        return nullptr;
    auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
    return native != nullptr ? native->display() : nullptr;
}

std::string QtDisplayName()
{
    Display* display = QtDisplay();
    return display != nullptr ? DisplayString(display) : std::string();
}

unsigned long RootOf(Display* display)
{
    return DefaultRootWindow(display);
}

void Sync(Display* display)
{
    XSync(display, False);
}

// The modifier bit that Num Lock sets (usually Mod2), 0 when no key has it.
unsigned NumLockMask(Display* display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    if (map != nullptr) {
        // Unused slots of the map hold 0, as does the keycode of a missing Num Lock, so 0 is not
        // searched for. A match in row 4 (Mod2) gives 1 << 4 = 16.
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                    mask = 1u << modifier;
        XFreeModifiermap(map);
    }
    return mask;
}

unsigned long SelectionOwner(Display* display, const char* selection)
{
    return XGetSelectionOwner(display, XInternAtom(display, selection, False));
}

ErrorTrap::ErrorTrap(Display* display)
    : display_(display)
{
    // Errors of earlier requests still belong to whoever made them.
    XSync(display_, False);
    g_firstError = 0;
    g_previous = XSetErrorHandler(RecordError);
}

ErrorTrap::~ErrorTrap()
{
    Finish();
}

int ErrorTrap::Finish()
{
    // The destructor comes here again after an explicit Finish(); the old handler must be put back
    // only once.
    if (!finished_) {
        XSync(display_, False);
        XSetErrorHandler(g_previous);
        finished_ = true;
    }
    return g_firstError;
}

} // namespace x11
