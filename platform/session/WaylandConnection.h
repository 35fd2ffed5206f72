// The program's own connection to the Wayland compositor, beside its X11
// windows (which run through XWayland): it carries the protocols that let a
// program type into and read the clipboard of other applications without
// the keyboard focus. Its events are handled from the Qt event loop.
#pragma once

struct wl_display;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace session
{

struct WaylandGlobals {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboards = nullptr;
    zwlr_data_control_manager_v1* dataControl = nullptr;
};

// Connects to $WAYLAND_DISPLAY once and binds the first seat and the
// protocols the compositor offers; null display when there is no compositor.
const WaylandGlobals& Wayland();

// Sends the requests made so far.
void FlushWayland();

} // namespace session
