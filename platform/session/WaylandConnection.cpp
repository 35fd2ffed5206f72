/*
 * Opens one connection to the Wayland compositor on first use and keeps the result for the rest of
 * the run. During that first call the registry's announcements fill in the seat and the two
 * protocol managers, and a socket notifier is hung on the Qt application. From then on the Qt
 * event loop drives reading and dispatching, while callers push their own requests out with the
 * flush function.
 */
#include "platform/session/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace session
{

namespace
{

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<WaylandGlobals*>(data);
    // A second seat matches none of the branches, so the first one announced stays.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals->virtualKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        globals->dataControl = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    (void)version;
}

void GlobalRemoved(void*, wl_registry*, uint32_t)
{
}

constexpr wl_registry_listener kRegistryListener = { Global, GlobalRemoved };

// Reads and handles what the compositor sent, whenever its socket has data;
// false once the connection is lost (the compositor ended).
bool Dispatch(wl_display* display)
{
    // Reading may only be prepared while the queue is empty, so events already queued are handled
    // first.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0)
            return false;
    if (wl_display_read_events(display) < 0)
        return false;
    if (wl_display_dispatch_pending(display) < 0)
        return false;
    // Handlers may have made requests of their own, which would otherwise sit in the buffer.
    wl_display_flush(display);
    return true;
}

WaylandGlobals Connect()
{
    WaylandGlobals globals;
    // With the variable unset, libwayland would try a default socket name; checking first prevents
    // that.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0')
        return globals;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // Blocks until the compositor has answered, so the globals it announced are bound before the
    // result is returned.
    wl_display_roundtrip(display);
    globals.display = display;
    if (QCoreApplication::instance() != nullptr) {
        auto* notifier = new QSocketNotifier(
            wl_display_get_fd(display), QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [display, notifier] {
            // A lost connection stays readable: stop listening rather than spin.
            if (!Dispatch(display))
                notifier->setEnabled(false);
        });
    }
    return globals;
}

} // namespace

const WaylandGlobals& Wayland()
{
    // A failed attempt is kept too: later calls get the same null display and do not retry.
    static const WaylandGlobals globals = Connect();
    return globals;
}

void FlushWayland()
{
    if (wl_display* display = Wayland().display)
        wl_display_flush(display);
}

} // namespace session
