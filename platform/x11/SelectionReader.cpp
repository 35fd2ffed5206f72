#include "platform/x11/SelectionReader.h"

#include "platform/x11/X11Connection.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace x11
{

namespace
{

using Clock = std::chrono::steady_clock;

// How long the owner may take over one step: the first answer, or the next
// piece of an incremental transfer.
constexpr auto kStepTimeout = std::chrono::seconds(5);
// Property reads ask for this many 32-bit units at a time.
constexpr uint32_t kReadUnits = 1u << 22;

struct EventDeleter {
    void operator()(void* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

// One private connection with an invisible window to receive the data on.
class Requestor
{
public:
    explicit Requestor(const std::string& displayName)
    {
        connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0)
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard_ = Intern("CLIPBOARD");
        property_ = Intern("VELLUMSTAMPER_SELECTION");
        incr_ = Intern("INCR");
        ok_ = clipboard_ != XCB_NONE && property_ != XCB_NONE;
    }
    ~Requestor()
    {
        if (window_ != 0)
            xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    bool Ok() const { return ok_; }

    xcb_atom_t Intern(const char* name)
    {
        auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, EventDeleter> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::string NameOf(xcb_atom_t atom)
    {
        std::unique_ptr<xcb_get_atom_name_reply_t, EventDeleter> reply(
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
        if (!reply)
            return {};
        return std::string(xcb_get_atom_name_name(reply.get()),
            static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
    }

    bool HasOwner()
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, EventDeleter> reply(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        return reply && reply->owner != XCB_NONE;
    }

    // Asks for the selection as `target`; Done with the bytes, or why not.
    SelectionResult Convert(xcb_atom_t target, size_t maxBytes)
    {
        SelectionResult result;
        if (!HasOwner()) {
            result.status = SelectionResult::NoOwner;
            return result;
        }
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        Event notify = WaitFor(XCB_SELECTION_NOTIFY, XCB_NONE);
        if (!notify) {
            result.status = SelectionResult::Refused;
            return result;
        }
        const auto* event = reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get());
        if (event->property == XCB_NONE) {
            result.status = SelectionResult::Refused;
            return result;
        }
        xcb_atom_t type = XCB_NONE;
        if (!TakeProperty(result.data, maxBytes, &type)) {
            result.status = SelectionResult::TooLarge;
            return result;
        }
        if (type == incr_) {
            // Its value is a lower bound of the size: room for it at once.
            uint32_t announced = 0;
            if (result.data.size() >= 4)
                std::memcpy(&announced, result.data.data(), 4);
            return ReadIncrementally(maxBytes, std::min<size_t>(announced, maxBytes));
        }
        result.status = SelectionResult::Done;
        return result;
    }

private:
    // Appends the property's value to `out` and deletes the property; false
    // when it would pass `maxBytes`.
    bool TakeProperty(std::vector<uint8_t>& out, size_t maxBytes, xcb_atom_t* type)
    {
        uint32_t offset = 0;
        for (;;) {
            std::unique_ptr<xcb_get_property_reply_t, EventDeleter> reply(xcb_get_property_reply(connection_,
                xcb_get_property(
                    connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadUnits),
                nullptr));
            if (!reply)
                return true;
            *type = reply->type;
            const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
            const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
            if (out.size() + length > maxBytes) {
                out.insert(out.end(), value, value + (maxBytes - out.size()));
                return false;
            }
            out.insert(out.end(), value, value + length);
            if (reply->bytes_after == 0)
                break;
            offset += static_cast<uint32_t>(length / 4);
        }
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return true;
    }

    // INCR: the owner writes the data in pieces, each after we deleted the
    // last one; an empty piece ends it.
    SelectionResult ReadIncrementally(size_t maxBytes, size_t expected)
    {
        SelectionResult result;
        result.data.reserve(expected);
        for (;;) {
            Event event = WaitFor(XCB_PROPERTY_NOTIFY, property_);
            if (!event) {
                result.status = SelectionResult::Refused;
                result.data.clear();
                return result;
            }
            const size_t before = result.data.size();
            xcb_atom_t type = XCB_NONE;
            if (!TakeProperty(result.data, maxBytes, &type)) {
                result.status = SelectionResult::TooLarge; // `data` keeps its start
                return result;
            }
            if (result.data.size() == before) {
                result.status = SelectionResult::Done;
                return result;
            }
        }
    }

    // The next event of `type` (for PropertyNotify: a new value of `atom`),
    // or null when none came within a step's time.
    Event WaitFor(uint8_t type, xcb_atom_t atom)
    {
        const auto deadline = Clock::now() + kStepTimeout;
        for (;;) {
            while (Event event { xcb_poll_for_event(connection_) }) {
                if ((event->response_type & 0x7F) != type)
                    continue;
                if (type != XCB_PROPERTY_NOTIFY)
                    return event;
                const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (property->atom == atom && property->state == XCB_PROPERTY_NEW_VALUE)
                    return event;
            }
            if (xcb_connection_has_error(connection_) != 0)
                return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd fd { xcb_get_file_descriptor(connection_), POLLIN, 0 };
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    bool ok_ = false;
};

std::string QtDisplayName()
{
    Display* display = QtDisplay();
    return display != nullptr ? DisplayString(display) : std::string();
}

// Runs `work` on a thread of its own; the caller's event loop runs until it
// ends, with user input held back so no command starts in the middle.
void RunBeside(const std::function<void()>& work)
{
    if (QCoreApplication::instance() == nullptr) {
        work();
        return;
    }
    QEventLoop loop;
    bool finished = false;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    while (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace

SelectionTargets ReadSelectionTargets()
{
    SelectionTargets targets;
    const std::string display = QtDisplayName();
    RunBeside([&] {
        Requestor requestor(display);
        if (!requestor.Ok())
            return;
        const SelectionResult answer = requestor.Convert(requestor.Intern("TARGETS"), 1u << 20);
        targets.status = answer.status;
        if (answer.status != SelectionResult::Done)
            return;
        for (size_t i = 0; i + 4 <= answer.data.size(); i += 4) {
            xcb_atom_t atom;
            std::memcpy(&atom, answer.data.data() + i, 4);
            if (atom != XCB_NONE)
                targets.names.push_back(requestor.NameOf(atom));
        }
    });
    return targets;
}

SelectionResult ReadSelection(const std::string& target, size_t maxBytes)
{
    SelectionResult result;
    const std::string display = QtDisplayName();
    RunBeside([&] {
        Requestor requestor(display);
        if (requestor.Ok())
            result = requestor.Convert(requestor.Intern(target.c_str()), maxBytes);
    });
    return result;
}

} // namespace x11
