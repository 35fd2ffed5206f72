/*
 * Drives and observes a live X server on behalf of tests. One side works through Qt's own
 * connection and pumps the event loop in WaitUntil, on which the waits for marks, child output and
 * simulated presses rest. The other side opens separate connections: OtherClient acts as a foreign
 * program, and ServerRecord listens to the server's own account of keys and selection traffic.
 * Each of these two may run a thread, which its destructor joins before the connection closes. Key
 * presses are first built as lists of KeyStep, then sent by OtherClient and compared as text
 * through KeyTrace.
 */
#include "X11TestSupport.h"

#include "platform/x11/Clipboard.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace x11test
{

// Evaluates the condition before looking at the clock, so it runs at least once and one that
// already holds succeeds even with a timeout of 0. It is called again after every batch of events,
// so a condition with side effects must bear repetition.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The timer wakes the loop up, so a wait for more events never hangs.
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace
{

// Watches Qt's connection for the property change that marks the end of
// what the server had queued for this program.
class MarkFilter : public QAbstractNativeEventFilter
{
public:
    explicit MarkFilter(unsigned long atom)
        : atom_(atom)
    {
    }
    bool seen = false;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        // The cast below is valid only for this message type.
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks an event sent by another client, so it is masked off
        // before the comparison: 156 & 0x7F gives 28, PropertyNotify.
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == atom_)
            seen = true;
        // False lets Qt go on handling the event; the filter only looks.
        return false;
    }

private:
    unsigned long atom_;
};

} // namespace

bool HandleEverythingQueued()
{
    Display* display = x11::QtDisplay();
    const Window root = DefaultRootWindow(display);
    const Atom mark = XInternAtom(display, "VELLUMSTAMPER_TEST_MARK", False);
    // Add property changes on the root window to what Qt listens for there.
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, root, &attributes);
    // XSelectInput replaces this client's whole mask for the window, so the present mask is kept
    // in the new one. Without it Qt would stop receiving the root window events it had selected.
    if ((attributes.your_event_mask & PropertyChangeMask) == 0)
        XSelectInput(display, root, attributes.your_event_mask | PropertyChangeMask);
    MarkFilter filter(mark);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    // The server handles this connection's requests in order and sends each
    // client its events in order, so the mark's notice comes after every
    // event that earlier requests, ours or another client's, have caused.
    const long value = 1;
    // Format 32 makes Xlib read an array of C long, even where long has 64 bits, which is why the
    // value is a long and not an int32_t.
    XChangeProperty(display, root, mark, XA_INTEGER, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&value), 1);
    // False keeps the events that arrive during the round trip in the queue for Qt to dispatch;
    // True would throw them away.
    XSync(display, False);
    const bool seen = WaitUntil([&] { return filter.seen; });
    // What those events queued for later (a clipboard change's notice) too.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::instance()->removeNativeEventFilter(&filter);
    XDeleteProperty(display, root, mark);
    XSync(display, False);
    return seen;
}

// Drops the result, so a caller that has to know about a timeout calls HandleEverythingQueued
// itself.
void Drain()
{
    HandleEverythingQueued();
}

// ---------------------------------------------------------------------------

Viewer::Viewer()
{
    // The callback holds this object's address, which is one reason the class cannot be copied.
    // The procedure is made first because the window handle is allocated with it.
    proc_ = MakeObjectInstance([this](TMessage& message) { Handle(message); });
    handle_ = AllocateWindowHandle(proc_);
}

// Undoes the constructor in reverse, so the window is gone before the procedure it calls. Leaving
// the clipboard chain is not part of this; that takes a call to Leave.
Viewer::~Viewer()
{
    ReleaseWindowHandle(handle_);
    FreeObjectInstance(proc_);
}

int Viewer::Count(UINT msg) const
{
    int n = 0;
    for (const TMessage& m : messages_)
        n += m.Msg == msg ? 1 : 0;
    return n;
}

// Keeps the window that SetClipboardViewer returns as the one Handle forwards to; 0 means that
// nothing follows.
void Viewer::Join()
{
    next = SetClipboardViewer(handle_);
}

void Viewer::Leave()
{
    ChangeClipboardChain(handle_, next);
}

// Stores a copy before calling onMessage, so Messages shows what arrived even if the callback
// alters the message. The forwarding below uses the message as the callback left it.
void Viewer::Handle(TMessage& message)
{
    messages_.push_back(message);
    if (onMessage)
        onMessage(message);
    if (message.Msg == WM_DRAWCLIPBOARD && next != 0)
        SendMessageA(next, message.Msg, message.WParam, message.LParam);
    if (message.Msg == WM_CHANGECBCHAIN) {
        // With a chain A, B, C, B leaving sends WParam = B and LParam = C. A finds B as its next
        // and links to C; a viewer whose next is another window passes the message on until it
        // reaches B's predecessor.
        if (static_cast<HWND>(message.WParam) == next)
            next = static_cast<HWND>(message.LParam);
        else if (next != 0)
            SendMessageA(next, message.Msg, message.WParam, message.LParam);
    }
}

// ---------------------------------------------------------------------------

Process::Process(const QString& program, const QStringList& args, bool endsWithInput, bool forwardErrors,
    const QProcessEnvironment& environment)
    : endsWithInput_(endsWithInput)
{
    process_.setProcessEnvironment(environment);
    // Merged channels put the error output among the lines that WaitForLine searches; the
    // forwarded channel sends it to the test's own error output.
    process_.setProcessChannelMode(
        forwardErrors ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
    process_.start(program, args);
    // Blocks for up to 5 seconds. If this throws, the destructor does not run, but the QProcess
    // member is still destroyed.
    if (!process_.waitForStarted(5000))
        throw std::runtime_error("cannot start " + program.toStdString());
}

Process::~Process()
{
    if (process_.state() != QProcess::NotRunning) {
        if (endsWithInput_)
            process_.closeWriteChannel();
        // A program that stops at the end of its input gets 3 seconds to do so before it is
        // killed; any other is killed at once. The wait after the kill lets QProcess see the end
        // before it is destroyed.
        if (!endsWithInput_ || !process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

// Output comes in chunks that can cut a line, so the rest stays in partial_. For example
// "ready\nown" yields the line "ready" and keeps "own", and a later "ed\n" completes "owned". Text
// without a final newline never becomes a line.
void Process::Collect()
{
    partial_ += process_.readAllStandardOutput().toStdString();
    for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

std::string Process::WaitForLine(const std::string& prefix, int timeoutMs, bool runEventLoop)
{
    std::string found;
    auto arrived = [&] {
        Collect();
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            if (it->rfind(prefix, 0) == 0) {
                found = *it;
                // Drops the match and the lines before it. From "a 1", "b 2", "b 3" the prefix "b"
                // returns "b 2" and leaves "b 3", so callers must wait for lines in the order the
                // program prints them.
                lines_.erase(lines_.begin(), it + 1);
                return true;
            }
        }
        // A program that has ended with nothing left to read cannot send the line any more, so the
        // wait stops early and returns the empty string.
        return process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0;
    };
    if (runEventLoop) {
        WaitUntil(arrived, timeoutMs);
    } else {
        // waitForReadyRead serves this child's pipes without running the application's event loop.
        // The slices of 50 ms let the clock be checked while the child is silent.
        QElapsedTimer clock;
        clock.start();
        while (!arrived() && clock.elapsed() < timeoutMs)
            process_.waitForReadyRead(50);
    }
    return found;
}

void Process::Send(const std::string& line)
{
    // QProcess buffers the text and writes it once the event loop runs or one of its wait
    // functions is called. Going through c_str ends the line at an embedded null character.
    process_.write((line + "\n").c_str());
}

// The same size gives the same picture each time, so a test can rebuild it for comparison. Pixel
// (0, 0) is (0, 0, 0), its right neighbour (7, 3, 1) and the one below it (1, 5, 11); the mask
// wraps values above 255.
QImage OtherApplicationPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (x * 3 + y * 5) & 255, (x + y * 11) & 255));
    return image;
}

// An empty path leaves its option out altogether instead of passing an empty argument.
std::unique_ptr<Process> StartPeer(const std::string& image, const std::string& out)
{
    QStringList args;
    if (!image.empty())
        args << "--image" << QString::fromStdString(image);
    if (!out.empty())
        args << "--out" << QString::fromStdString(out);
    // The last argument makes the Process destructor close the peer's input and give it time to
    // end on its own.
    return std::make_unique<Process>(QStringLiteral(VS_BINARY_DIR "/tests/helpers/peer/peer"), args, true);
}

// Returns whatever output there was, even after a timeout or when the program could not start; the
// exit code is not reported.
QByteArray RunToEnd(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    QByteArray out;
    const bool ended = WaitUntil(
        [&] {
            // Reads on every pass and once more after the end, so output is gathered while the
            // program runs and the last of it is not lost.
            out += process.readAllStandardOutput();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(3000);
    }
    return out + process.readAllStandardOutput();
}

// Returns once xclip has started, which can be before it owns the clipboard, so a caller has to
// wait for the change. The two false arguments mean that it is killed at the end and that its
// error output is collected as lines.
std::unique_ptr<Process> XclipCopy(const std::string& file, const std::string& type)
{
    // -quiet keeps it in the foreground, a child of this test that ends with it.
    auto xclip = std::make_unique<Process>("xclip",
        QStringList { "-quiet", "-selection", "clipboard", "-t", QString::fromStdString(type), "-i",
            QString::fromStdString(file) },
        false, false);
    return xclip;
}

// ---------------------------------------------------------------------------

namespace
{

// An Xlib error handler gets no user pointer, so the code reaches GrabKey through this global; 0
// means no error.
int g_otherError = 0;
int RecordOtherError(Display*, XErrorEvent* event)
{
    g_otherError = event->error_code;
    // Returning lets the program continue, whereas Xlib's default handler ends it. The value
    // itself is ignored.
    return 0;
}

// Translates modifier bits to X masks: 3 becomes Mod1Mask | ControlMask, 8 + 4 = 12. Bits above
// the lowest three are dropped.
unsigned XModifiers(unsigned modifiers)
{
    unsigned mask = 0;
    if (modifiers & 1)
        mask |= Mod1Mask;
    if (modifiers & 2)
        mask |= ControlMask;
    if (modifiers & 4)
        mask |= ShiftMask;
    return mask;
}

} // namespace

// Each step's pause comes before its event. Only the first modifier goes down without one; a key
// without modifiers still waits gapMs first.
std::vector<KeyStep> PersonChord(
    const std::vector<unsigned>& modifiers, unsigned key, const PressStyle& style)
{
    std::vector<KeyStep> steps;
    for (unsigned vk : modifiers)
        steps.push_back({ vk, true, steps.empty() ? 0 : style.gapMs });
    steps.push_back({ key, true, style.gapMs });
    std::vector<KeyStep> ups;
    // Modifiers come up in the reverse of the order in which they went down.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        ups.push_back({ *it, false, style.gapMs });
    const KeyStep keyUp { key, false, style.gapMs };
    if (style.modifiersUpFirst)
        ups.push_back(keyUp);
    else
        ups.insert(ups.begin(), keyUp);
    // The list holds at least the key's own release, so front exists even without modifiers.
    // Whichever release comes first, a modifier or the key, gets holdMs in place of the gap.
    ups.front().pauseMs = style.holdMs; // the first release ends the hold
    steps.insert(steps.end(), ups.begin(), ups.end());
    return steps;
}

std::vector<KeyStep> CtrlTap(unsigned letter)
{
    // Gives Ctrl down at 0 ms, the letter down at 30, the letter up after the hold at 90 and Ctrl
    // up at 120.
    return PersonChord({ VK_CONTROL }, letter, PressStyle { "tap", 60, false, 30 });
}

// While presser runs, the display and pressTimes belong to that thread. Only StartPress, Press,
// PressTimes and the destructor join it, so the other methods that use the display must wait until
// the press is done.
struct OtherClient::Impl {
    Display* display = nullptr;
    Window window = 0;
    std::thread presser;
    // Starts as true so that PressDone does not report a press under way before the first one.
    std::atomic<bool> pressDone { true };
    std::vector<std::chrono::steady_clock::time_point> pressTimes;

    // Does nothing before the first press or after an earlier join, so it can be called
    // repeatedly.
    void JoinPress()
    {
        if (presser.joinable())
            presser.join();
    }
};

OtherClient::OtherClient()
    : impl_(std::make_unique<Impl>())
{
    impl_->display = XOpenDisplay(nullptr);
    if (impl_->display == nullptr)
        throw std::runtime_error("no X server");
}

// The thread sends on this display, so it has to end before the connection closes. Closing also
// makes the server drop the grabs, window and selection that this client held.
OtherClient::~OtherClient()
{
    impl_->JoinPress();
    XCloseDisplay(impl_->display);
}

bool OtherClient::GrabKey(unsigned vk, unsigned modifiers, bool withCapsLock)
{
    Display* d = impl_->display;
    // X errors arrive asynchronously. This round trip delivers those of earlier requests to the
    // previous handler, so they are not taken for a failed grab.
    XSync(d, False);
    auto* previous = XSetErrorHandler(RecordOtherError);
    g_otherError = 0;
    // A grab matches its exact modifier state, so one with Caps Lock and one without are separate
    // grabs and take two calls.
    XGrabKey(d, static_cast<int>(x11::KeycodeOfVirtualKey(vk)),
        XModifiers(modifiers) | (withCapsLock ? LockMask : 0), DefaultRootWindow(d), False, GrabModeAsync,
        GrabModeAsync);
    // Forces a refusal, such as BadAccess when another client holds the same grab, to arrive while
    // RecordOtherError is still installed.
    XSync(d, False);
    XSetErrorHandler(previous);
    return g_otherError == 0;
}

// Takes the arguments of the matching GrabKey call, withCapsLock included, since the server
// removes only that combination.
void OtherClient::UngrabKey(unsigned vk, unsigned modifiers, bool withCapsLock)
{
    Display* d = impl_->display;
    XUngrabKey(d, static_cast<int>(x11::KeycodeOfVirtualKey(vk)),
        XModifiers(modifiers) | (withCapsLock ? LockMask : 0), DefaultRootWindow(d));
    XSync(d, False);
}

// A selection needs a window as its owner, so an unmapped one of a single pixel is made. Nothing
// here reads this connection's events, so a request for the clipboard stays unanswered and the
// requestor runs into its own timeout.
void OtherClient::OwnClipboardSilently()
{
    Display* d = impl_->display;
    impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), impl_->window, CurrentTime);
    XSync(d, False);
}

void OtherClient::RequestClose(unsigned long window)
{
    Display* d = impl_->display;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it has selected.
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

void OtherClient::StartPress(std::vector<KeyStep> steps)
{
    // Waits for an earlier press to end: its thread uses the same display and list, and assigning
    // to a std::thread that is still joinable would terminate the program.
    impl_->JoinPress();
    // Keycodes are looked up here: the thread touches nothing but its own connection.
    std::vector<std::pair<KeyCode, KeyStep>> events;
    for (const KeyStep& step : steps)
        events.emplace_back(static_cast<KeyCode>(x11::KeycodeOfVirtualKey(step.vk)), step);
    impl_->pressTimes.clear();
    // Cleared before the thread starts; afterwards it could overwrite the true of a short press
    // that had already finished.
    impl_->pressDone = false;
    // The raw pointer stays valid because the destructor of OtherClient joins the thread before
    // impl_ goes.
    impl_->presser = std::thread([impl = impl_.get(), events = std::move(events)] {
        for (const auto& [code, step] : events) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            // The last argument is a delay in milliseconds. CurrentTime is 0, so the pause comes
            // from the sleep alone.
            XTestFakeKeyEvent(impl->display, code, step.down ? True : False, CurrentTime);
            // Waits until the server has processed the event, so the time noted next is not merely
            // when the request was buffered.
            XSync(impl->display, False);
            impl->pressTimes.push_back(std::chrono::steady_clock::now());
        }
        impl->pressDone = true;
    });
}

bool OtherClient::PressDone() const
{
    return impl_->pressDone;
}

// Blocks without running the event loop until the press has ended. The join also makes it valid to
// read the list without a lock.
std::vector<std::chrono::steady_clock::time_point> OtherClient::PressTimes() const
{
    impl_->JoinPress();
    return impl_->pressTimes;
}

bool OtherClient::Press(std::vector<KeyStep> steps)
{
    StartPress(std::move(steps));
    const bool done = WaitUntil([this] { return PressDone(); }, 10000);
    // Joins even after the 10 seconds have run out, so on false the steps have still been sent to
    // the end before this returns.
    impl_->JoinPress();
    return done;
}

unsigned long OtherClient::ClipboardOwner()
{
    Display* d = impl_->display;
    return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
}

// Reads at most 1024 units of 4 bytes, so a title is cut after 4096 bytes.
std::string OtherClient::WindowTitle(unsigned long window)
{
    Display* d = impl_->display;
    auto read = [&](Atom property, Atom type) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(
                d, window, property, 0, 1024, False, type, &actualType, &format, &count, &after, &data)
                == Success
            && data != nullptr) {
            // Only format 8 counts bytes; with 16 or 32 the count would be in larger items.
            if (format == 8)
                text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return text;
    };
    const std::string name
        = read(XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False));
    // The fallback accepts any type and returns its bytes unconverted, so they need not be UTF-8.
    return name.empty() ? read(XA_WM_NAME, AnyPropertyType) : name;
}

void OtherClient::Focus(unsigned long window)
{
    // Should the window stop being viewable later, the focus goes to whichever window is under the
    // pointer.
    XSetInputFocus(impl_->display, window, RevertToPointerRoot, CurrentTime);
    XSync(impl_->display, False);
}

unsigned long OtherClient::FocusWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(impl_->display, &focus, &revert);
    // Besides a window this can be 0 (None) or 1 (PointerRoot).
    return focus;
}

// ---------------------------------------------------------------------------

namespace
{

// Copies the bytes because a field in the recorded data need not be aligned for a direct read.
uint32_t Word(const unsigned char* data, int offset)
{
    uint32_t value;
    std::memcpy(&value, data + offset, 4);
    return value;
}

} // namespace

// Two connections are needed because data is taken up by XRecordEnableContext for as long as
// recording lasts, while control sets up, queries and stops it. The mutex guards events, which the
// receiver thread fills and TakeAll empties; clipboard is set before that thread starts and does
// not change.
struct ServerRecord::Impl {
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    Atom clipboard = None;
    std::thread receiver;
    std::mutex mutex;
    std::vector<ServerEvent> events;

    static void Arrived(XPointer closure, XRecordInterceptData* datum)
    {
        // Reports that mark the start or end of recording carry no data, and Keep reads the first
        // byte at once. Every report is freed, used or not.
        if (datum->data_len > 0)
            reinterpret_cast<Impl*>(closure)->Keep(datum->category, datum->data);
        XRecordFreeData(datum);
    }

    // Requests and events in the byte order of this machine, which the
    // clients here share.
    void Keep(int category, const unsigned char* d)
    {
        using K = ServerEvent;
        // Taken before the lock, so a wait for TakeAll does not shift the time.
        const auto now = std::chrono::steady_clock::now();
        std::optional<ServerEvent> e;
        if (category == XRecordFromServer) {
            // Byte 0 of an event is its type with the sent-by-a-client bit on top. A key event has
            // its keycode in byte 1; a PropertyNotify has the window at 4, the atom at 8 and the
            // state at 16.
            const int type = d[0] & 0x7F;
            if (type == KeyPress || type == KeyRelease)
                e = K { type == KeyPress ? K::KeyDown : K::KeyUp, now, 0, 0, 0, d[1] };
            else if (type == PropertyNotify && d[16] == PropertyNewValue)
                e = K { K::NewValue, now, Word(d, 4), Word(d, 8) };
        } else if (category == XRecordFromClient) {
            // Byte 0 of a request is its opcode, and its fields start at offset 4.
            switch (d[0]) {
            case X_SetSelectionOwner:
                if (Word(d, 8) == clipboard)
                    e = K { K::SetOwner, now, Word(d, 4), Word(d, 8) };
                break;
            case X_ConvertSelection:
                // The requestor is at 4, the selection at 8, the wanted type at 12 and the
                // property for the answer at 16.
                if (Word(d, 8) == clipboard)
                    e = K { K::Convert, now, Word(d, 4), Word(d, 12), Word(d, 16) };
                break;
            case X_SendEvent:
                // The event being sent is embedded at offset 12, after the destination and the
                // mask. It is kept for any selection, so a reader tells transfers apart by the
                // window.
                if ((d[12] & 0x7F) == SelectionNotify)
                    e = K { K::Notify, now, Word(d, 4) };
                break;
            case X_DeleteProperty:
                e = K { K::Delete, now, Word(d, 4), Word(d, 8) };
                break;
            case X_GetProperty:
                if (d[1] != 0) // read and delete
                    e = K { K::Delete, now, Word(d, 4), Word(d, 8) };
                break;
            default:
                break;
            }
        }
        if (e) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(*e);
        }
    }
};

ServerRecord::ServerRecord()
    : impl_(std::make_unique<Impl>())
{
    Impl& r = *impl_;
    r.control = XOpenDisplay(nullptr);
    r.data = XOpenDisplay(nullptr);
    int major = 0, minor = 0;
    if (r.control == nullptr || r.data == nullptr || !XRecordQueryVersion(r.control, &major, &minor))
        throw std::runtime_error("the X server has no RECORD extension");
    r.clipboard = XInternAtom(r.control, "CLIPBOARD", False);
    // Property changes are not recorded as requests: those carry the whole
    // picture. The requestor's PropertyNotify tells of each one instead.
    XRecordRange* range = XRecordAllocRange();
    // The range covers opcodes 19 to 25, which include the five that Keep handles; those between
    // that it does not need fall to its default case. ChangeProperty is 18 and so stays just
    // outside.
    range->core_requests = { X_DeleteProperty, X_SendEvent };
    range->device_events = { KeyPress, KeyRelease };
    // Delivered events are those that a client has selected, so a property change that no client
    // listens for does not appear.
    range->delivered_events = { PropertyNotify, PropertyNotify };
    XRecordClientSpec clients = XRecordAllClients;
    r.context = XRecordCreateContext(r.control, 0, &clients, 1, &range, 1);
    XFree(range);
    // The server keeps no order between two connections, so the context must exist before the data
    // connection names it.
    XSync(r.control, False);
    // XRecordEnableContext returns only when the context is disabled, hence a thread of its own.
    // The reference is to the heap-allocated Impl, which outlives the thread.
    r.receiver = std::thread(
        [&r] { XRecordEnableContext(r.data, r.context, &Impl::Arrived, reinterpret_cast<XPointer>(&r)); });
    // Recording starts with the first reply; a key pressed before it would be missed.
    XSync(r.control, False);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        XRecordState* state = nullptr;
        const bool enabled
            = XRecordGetContext(r.control, r.context, &state) != 0 && state != nullptr && state->enabled;
        if (state != nullptr)
            XRecordFreeState(state);
        if (enabled)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ServerRecord::~ServerRecord()
{
    Impl& r = *impl_;
    // Must go through control, since data is busy receiving. Disabling makes XRecordEnableContext
    // return in the receiver thread.
    XRecordDisableContext(r.control, r.context);
    // Sends the request out; left in Xlib's buffer, it would keep the join below waiting.
    XSync(r.control, False);
    // The thread uses data and the context, so both are released only after it has ended.
    r.receiver.join();
    XRecordFreeContext(r.control, r.context);
    XCloseDisplay(r.data);
    XCloseDisplay(r.control);
}

// Swaps in an empty list under the lock, so each event is handed out once. Reports come in on the
// receiver thread, so a very recent event may appear only in a later call.
std::vector<ServerEvent> ServerRecord::TakeAll()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return std::exchange(impl_->events, {});
}

// Skips the other kinds of event and writes the same format as the overload for steps, so the two
// strings can be compared directly, as in "+37 +38 -38 -37".
std::string KeyTrace(const std::vector<ServerEvent>& events)
{
    std::string trace;
    for (const ServerEvent& e : events)
        if (e.kind == ServerEvent::KeyDown || e.kind == ServerEvent::KeyUp)
            trace += (trace.empty() ? "" : " ") + std::string(e.kind == ServerEvent::KeyDown ? "+" : "-")
                + std::to_string(e.keycode);
    return trace;
}

std::string KeyTrace(const std::vector<KeyStep>& steps)
{
    std::string trace;
    for (const KeyStep& step : steps)
        trace += (trace.empty() ? "" : " ") + std::string(step.down ? "+" : "-")
            + std::to_string(x11::KeycodeOfVirtualKey(step.vk));
    return trace;
}

// ---------------------------------------------------------------------------

unsigned ModifierState()
{
    Display* d = x11::QtDisplay();
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // Keeps the eight modifier bits and drops the mouse buttons above them: Caps Lock with button
    // 1 held is 0x102 and becomes 0x02.
    return mask & 0xFF;
}

unsigned CapsLockMask()
{
    return LockMask;
}

unsigned NumLockMask()
{
    Display* d = x11::QtDisplay();
    // Num Lock has no fixed modifier bit, so it is looked up in the server's mapping. A keyboard
    // without the key gives 0, which the loop must not compare, because unused slots of the map
    // are 0 too.
    const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(d);
    unsigned mask = 0;
    // The map has eight rows of max_keypermod keycodes. With 4 per row, a match at index 17 is m =
    // 4, k = 1 and gives 1 << 4 = 16, Mod2Mask.
    for (int m = 0; m < 8; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (numLock != 0 && map->modifiermap[m * map->max_keypermod + k] == numLock)
                mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
}

void Tap(unsigned vk)
{
    keybd_event(static_cast<uint8_t>(vk), 0, 0, 0);
    keybd_event(static_cast<uint8_t>(vk), 0, KEYEVENTF_KEYUP, 0);
}

void Chord(std::initializer_list<unsigned> keys)
{
    for (unsigned vk : keys)
        keybd_event(static_cast<uint8_t>(vk), 0, 0, 0);
    // Releasing in reverse keeps the modifiers listed first down until the keys after them are up.
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        keybd_event(static_cast<uint8_t>(*it), 0, KEYEVENTF_KEYUP, 0);
}

} // namespace x11test
