#include "platform/x11/SelectionReader.h"

#include "platform/x11/BusyLoop.h"
#include "platform/x11/X11Connection.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11
{

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the owner may take over one piece of an incremental transfer.
constexpr auto kStepTimeout = std::chrono::seconds(5);
// How long answers may keep us waiting, over all requests of one reader.
constexpr auto kAnswerBudget = std::chrono::seconds(5);
// One reader's time: this, and a second more for each kBytesPerSecond received.
constexpr auto kReadTime = std::chrono::seconds(20);
constexpr uint64_t kBytesPerSecond = 1u << 20;
// Offered types looked at.
constexpr size_t kMaxTargets = 4096;
// The data's start is asked what it justifies while it is no longer than this.
constexpr size_t kHeaderWindow = 1u << 20;
// Room made at once for an incremental transfer: its announced size is the owner's word.
constexpr size_t kFirstReserve = 16u << 20;
// Property reads ask for this many 32-bit units at a time.
constexpr uint32_t kReadUnits = 1u << 22;

std::atomic<bool> readingNow { false };
std::atomic<uint64_t> bytesNow { 0 };

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

// The most a transfer may bring: the caller's limit, lowered to what the
// data's start justifies once it tells.
struct Allowance {
    size_t bytes;
    const JustifiedBytes& justified;
    bool told = false;

    // After a piece came in (`data` held `before` bytes until then): whether
    // `data` is still within the allowance.
    bool Admits(const std::vector<uint8_t>& data, size_t before)
    {
        if (!told && justified && before < kHeaderWindow) {
            if (const size_t limit = justified(data); limit != 0) {
                bytes = std::min(bytes, limit);
                told = true;
            }
        }
        return data.size() <= bytes;
    }
};

// One private connection with an invisible window to receive the data on.
class Requestor
{
public:
    explicit Requestor(const std::string& displayName)
        : start_(Clock::now())
    {
        cancel_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0 || cancel_ < 0)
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
        if (cancel_ >= 0)
            ::close(cancel_);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    bool Ok() const { return ok_; }

    // Makes the current and every later wait end at once (any thread).
    void Cancel()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(cancel_, &one, sizeof one);
    }

    xcb_atom_t Intern(const char* name, bool onlyIfExists = false)
    {
        auto cookie = xcb_intern_atom(
            connection_, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // The atoms of `names` that exist, asked all at once (XCB_NONE for the others).
    std::vector<xcb_atom_t> Existing(const std::vector<std::string>& names)
    {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const std::string& name : names)
            cookies.push_back(
                xcb_intern_atom(connection_, 1, static_cast<uint16_t>(name.size()), name.c_str()));
        std::vector<xcb_atom_t> atoms;
        for (const xcb_intern_atom_cookie_t& cookie : cookies) {
            std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
                xcb_intern_atom_reply(connection_, cookie, nullptr));
            atoms.push_back(reply ? reply->atom : XCB_NONE);
        }
        return atoms;
    }

    bool HasOwner()
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> reply(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        return reply && reply->owner != XCB_NONE;
    }

    // Asks for the selection as `target`; Done with the bytes, or why not.
    SelectionResult Convert(xcb_atom_t target, size_t maxBytes, const JustifiedBytes& justified)
    {
        SelectionResult result;
        if (!HasOwner()) {
            result.status = SelectionResult::NoOwner;
            return result;
        }
        if (answerLeft_.count() <= 0) { // an owner that kept us waiting is asked nothing more
            result.status = SelectionResult::Refused;
            return result;
        }
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        const auto asked = Clock::now();
        Event notify = WaitFor(std::min(asked + answerLeft_, Ceiling()), [&](const xcb_generic_event_t& e) {
            return (e.response_type & 0x7F) == XCB_SELECTION_NOTIFY
                && reinterpret_cast<const xcb_selection_notify_event_t&>(e).target == target;
        });
        answerLeft_ -= std::min(answerLeft_, std::chrono::duration_cast<milliseconds>(Clock::now() - asked));
        if (!notify)
            return Unanswered();
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) {
            result.status = SelectionResult::Refused;
            return result;
        }
        Allowance allowance { maxBytes, justified };
        xcb_atom_t type = XCB_NONE;
        if (!TakeProperty(result.data, maxBytes, &type)) {
            result.status = SelectionResult::TooLarge;
            return result;
        }
        if (type == incr_) {
            // Its value is a lower bound of the size.
            uint32_t announced = 0;
            if (result.data.size() >= 4)
                std::memcpy(&announced, result.data.data(), 4);
            return ReadIncrementally(allowance, announced);
        }
        result.status = allowance.Admits(result.data, 0) ? SelectionResult::Done : SelectionResult::TooLarge;
        return result;
    }

private:
    // Appends the property's value to `out` and deletes the property; false
    // when it would pass `maxBytes`.
    bool TakeProperty(std::vector<uint8_t>& out, size_t maxBytes, xcb_atom_t* type)
    {
        uint32_t offset = 0;
        for (;;) {
            std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(connection_,
                xcb_get_property(
                    connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadUnits),
                nullptr));
            if (!reply)
                return true;
            *type = reply->type;
            const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
            const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
            received_ += length;
            bytesNow = received_;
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
    // last one; an empty piece ends it. The allowance holds for the total.
    SelectionResult ReadIncrementally(Allowance& allowance, size_t announced)
    {
        SelectionResult result;
        result.data.reserve(std::min({ announced, allowance.bytes, kFirstReserve }));
        for (;;) {
            Event event = WaitFor(
                std::min(Clock::now() + kStepTimeout, Ceiling()), [&](const xcb_generic_event_t& e) {
                    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                    return (e.response_type & 0x7F) == XCB_PROPERTY_NOTIFY && property.atom == property_
                        && property.state == XCB_PROPERTY_NEW_VALUE;
                });
            if (!event)
                return Unanswered();
            const size_t before = result.data.size();
            const bool told = allowance.told;
            xcb_atom_t type = XCB_NONE;
            if (!TakeProperty(result.data, allowance.bytes, &type)
                || !allowance.Admits(result.data, before)) {
                result.status = SelectionResult::TooLarge; // `data` keeps its start
                return result;
            }
            if (!told && allowance.told)
                result.data.reserve(std::min(announced, allowance.bytes));
            if (result.data.size() == before) {
                result.status = SelectionResult::Done;
                return result;
            }
        }
    }

    // A wait that ended without its event: cancelled, or out of time.
    SelectionResult Unanswered() const
    {
        SelectionResult result;
        result.status = cancelled_ ? SelectionResult::Abandoned : SelectionResult::Refused;
        return result;
    }

    // When this reader's time is up: later the more data came in.
    Clock::time_point Ceiling() const
    {
        return start_ + kReadTime + milliseconds(received_ * 1000 / kBytesPerSecond);
    }

    // The first event that `wanted` accepts, or null when the deadline
    // passed, the connection broke or the read was cancelled first.
    template <typename Wanted> Event WaitFor(Clock::time_point deadline, const Wanted& wanted)
    {
        for (;;) {
            while (Event event { xcb_poll_for_event(connection_) })
                if (wanted(*event))
                    return event;
            if (xcb_connection_has_error(connection_) != 0 || cancelled_)
                return nullptr;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd fds[] = { { xcb_get_file_descriptor(connection_), POLLIN, 0 }, { cancel_, POLLIN, 0 } };
            ::poll(fds, 2, static_cast<int>(left.count()));
            cancelled_ = (fds[1].revents & POLLIN) != 0;
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    bool ok_ = false;
    int cancel_ = -1;
    bool cancelled_ = false;
    const Clock::time_point start_;
    milliseconds answerLeft_ = kAnswerBudget;
    uint64_t received_ = 0;
};

} // namespace

struct SelectionReader::Impl {
    Requestor requestor { QtDisplayName() };

    // Runs `work` beside the event loop; Abandoned when a close came meanwhile.
    void Run(SelectionResult::Status& status, const std::function<void()>& work)
    {
        if (!requestor.Ok())
            return;
        if (RunWhileBusy(work, [this] { requestor.Cancel(); }))
            status = SelectionResult::Abandoned;
    }
};

SelectionReader::SelectionReader()
    : impl_(std::make_unique<Impl>())
{
    bytesNow = 0;
    readingNow = true;
}

SelectionReader::~SelectionReader()
{
    readingNow = false;
}

SelectionTargets SelectionReader::Targets(const std::vector<std::string>& wanted)
{
    SelectionTargets targets;
    impl_->Run(targets.status, [&] {
        Requestor& requestor = impl_->requestor;
        const SelectionResult answer
            = requestor.Convert(requestor.Intern("TARGETS"), kMaxTargets * sizeof(xcb_atom_t), {});
        // A longer list is taken for its start.
        targets.status = answer.status == SelectionResult::TooLarge ? SelectionResult::Done : answer.status;
        if (targets.status != SelectionResult::Done)
            return;
        const std::vector<xcb_atom_t> atoms = requestor.Existing(wanted);
        for (size_t i = 0; i + sizeof(xcb_atom_t) <= answer.data.size(); i += sizeof(xcb_atom_t)) {
            xcb_atom_t offered;
            std::memcpy(&offered, answer.data.data() + i, sizeof offered);
            const auto hit = std::find(atoms.begin(), atoms.end(), offered);
            if (offered == XCB_NONE || hit == atoms.end())
                continue;
            const std::string& name = wanted[static_cast<size_t>(hit - atoms.begin())];
            if (std::find(targets.names.begin(), targets.names.end(), name) == targets.names.end())
                targets.names.push_back(name);
        }
    });
    return targets;
}

SelectionResult SelectionReader::Read(
    const std::string& target, size_t maxBytes, const JustifiedBytes& justified)
{
    SelectionResult result;
    impl_->Run(result.status, [&] {
        Requestor& requestor = impl_->requestor;
        result = requestor.Convert(requestor.Intern(target.c_str()), maxBytes, justified);
    });
    return result;
}

ReadProgress CurrentRead()
{
    return { readingNow.load(), bytesNow.load() };
}

} // namespace x11
