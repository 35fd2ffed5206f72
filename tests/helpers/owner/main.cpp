// owner: a bare CLIPBOARD owner for the clipboard tests.
//
//   owner [--piece BYTES] [--pause MS] [--endless] [--silent] [--more-types N] TYPE=FILE ...
//
// Takes the clipboard and offers each file under its type (a MIME type such
// as image/bmp). Every answer goes incrementally (INCR) in pieces of BYTES
// (default 65536), with a pause of MS milliseconds (default 0) before each
// piece, as a slow application on a busy machine would. Hostile owners:
//   --endless       the data goes on past the file (zero bytes), never ending
//   --silent        offers the types but never answers a request for one
//   --more-types N  the list of types also names N made-up ones, after the files'
// Reports on standard output, one line each:
//   ready             the clipboard is ours
//   request TYPE      a request for TYPE came in
//   taken MIB         the requestor has taken this many MiB of it (at each whole MiB)
//   sent TYPE         the whole of TYPE went out
//   lost              another client took the clipboard (the program ends)
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

xcb_connection_t* c;
xcb_window_t window;

xcb_atom_t Atom(const std::string& name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

xcb_generic_event_t* WaitFor(uint8_t type)
{
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (event == nullptr)
            std::exit(1);
        if ((event->response_type & 0x7F) == type)
            return event;
        if ((event->response_type & 0x7F) == XCB_SELECTION_CLEAR) {
            Say("lost");
            std::exit(0);
        }
        std::free(event);
    }
}

void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

// Waits until the requestor has deleted the property (it took the last piece).
void WaitForDeletion(xcb_window_t requestor, xcb_atom_t property)
{
    for (;;) {
        auto* event = reinterpret_cast<xcb_property_notify_event_t*>(WaitFor(XCB_PROPERTY_NOTIFY));
        const bool deleted
            = event->window == requestor && event->atom == property && event->state == XCB_PROPERTY_DELETE;
        std::free(event);
        if (deleted)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    size_t piece = 65536;
    int pauseMs = 0;
    bool endless = false;
    bool silent = false;
    unsigned moreTypes = 0;
    std::map<std::string, std::vector<char>> offers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--piece" && i + 1 < argc) {
            piece = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--pause" && i + 1 < argc) {
            pauseMs = std::atoi(argv[++i]);
        } else if (arg == "--endless") {
            endless = true;
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--more-types" && i + 1 < argc) {
            moreTypes = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (const auto eq = arg.find('='); eq != std::string::npos) {
            std::ifstream file(arg.substr(eq + 1), std::ios::binary);
            offers[arg.substr(0, eq)].assign(std::istreambuf_iterator<char>(file), {});
        }
    }

    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0)
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = Atom("CLIPBOARD");
    const xcb_atom_t targets = Atom("TARGETS");
    const xcb_atom_t incr = Atom("INCR");
    std::map<xcb_atom_t, std::string> types;
    for (const auto& [type, bytes] : offers)
        types[Atom(type)] = type;
    // Made-up types, interned all at once.
    std::vector<xcb_atom_t> madeUp;
    {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (unsigned n = 0; n < moreTypes; ++n) {
            const std::string name = "application/x-made-up-" + std::to_string(n);
            cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()));
        }
        for (const auto& cookie : cookies) {
            auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
            madeUp.push_back(reply != nullptr ? reply->atom : XCB_NONE);
            std::free(reply);
        }
    }
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    Say("ready");

    for (;;) {
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(WaitFor(XCB_SELECTION_REQUEST));
        const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
        if (request->target == targets) {
            std::vector<xcb_atom_t> list { targets };
            for (const auto& [atom, name] : types)
                list.push_back(atom);
            list.insert(list.end(), madeUp.begin(), madeUp.end());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                static_cast<uint32_t>(list.size()), list.data());
            Notify(*request, property);
        } else if (auto type = types.find(request->target); type != types.end()) {
            Say("request " + type->second);
            if (silent) {
                std::free(request);
                continue;
            }
            const std::vector<char>& bytes = offers[type->second];
            // Events of the requestor's window tell when it took each piece.
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
            const uint32_t size = static_cast<uint32_t>(bytes.size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
            Notify(*request, property);
            WaitForDeletion(request->requestor, property);
            const std::vector<char> zeros(endless ? piece : 0);
            for (size_t at = 0;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                const bool inFile = at < bytes.size();
                const size_t length = inFile ? std::min(piece, bytes.size() - at) : endless ? piece : 0;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target,
                    8, static_cast<uint32_t>(length), inFile ? bytes.data() + at : zeros.data());
                xcb_flush(c);
                if (length == 0)
                    break;
                WaitForDeletion(request->requestor, property);
                const size_t mib = at >> 20;
                at += length;
                if (at >> 20 != mib)
                    Say("taken " + std::to_string(at >> 20));
            }
            Say("sent " + type->second);
        } else {
            Notify(*request, XCB_NONE);
        }
        std::free(request);
    }
}
