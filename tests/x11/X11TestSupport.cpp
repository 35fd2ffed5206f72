#include "X11TestSupport.h"

#include "platform/x11/Clipboard.h"
#include "platform/x11/Keyboard.h"
#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <stdexcept>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace x11test
{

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

void Settle(int ms)
{
    WaitUntil([] { return false; }, ms);
}

void Drain()
{
    XSync(x11::QtDisplay(), False);
    Settle(50);
}

// ---------------------------------------------------------------------------

Viewer::Viewer()
{
    proc_ = MakeObjectInstance([this](TMessage& message) { Handle(message); });
    handle_ = AllocateWindowHandle(proc_);
}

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

void Viewer::Join()
{
    next = SetClipboardViewer(handle_);
}

void Viewer::Leave()
{
    ChangeClipboardChain(handle_, next);
}

void Viewer::Handle(TMessage& message)
{
    messages_.push_back(message);
    if (onMessage)
        onMessage(message);
    if (message.Msg == WM_DRAWCLIPBOARD && next != 0)
        SendMessageA(next, message.Msg, message.WParam, message.LParam);
    if (message.Msg == WM_CHANGECBCHAIN) {
        if (static_cast<HWND>(message.WParam) == next)
            next = static_cast<HWND>(message.LParam);
        else if (next != 0)
            SendMessageA(next, message.Msg, message.WParam, message.LParam);
    }
}

// ---------------------------------------------------------------------------

Process::Process(const QString& program, const QStringList& args, bool endsWithInput, bool forwardErrors)
    : endsWithInput_(endsWithInput)
{
    process_.setProcessChannelMode(
        forwardErrors ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
    process_.start(program, args);
    if (!process_.waitForStarted(5000))
        throw std::runtime_error("cannot start " + program.toStdString());
}

Process::~Process()
{
    if (process_.state() != QProcess::NotRunning) {
        if (endsWithInput_)
            process_.closeWriteChannel();
        if (!endsWithInput_ || !process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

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
            if (it->rfind(prefix, 0) == 0) {
                found = *it;
                lines_.erase(lines_.begin(), it + 1);
                return true;
            }
        }
        return process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0;
    };
    if (runEventLoop) {
        WaitUntil(arrived, timeoutMs);
    } else {
        QElapsedTimer clock;
        clock.start();
        while (!arrived() && clock.elapsed() < timeoutMs)
            process_.waitForReadyRead(50);
    }
    return found;
}

void Process::Send(const std::string& line)
{
    process_.write((line + "\n").c_str());
}

std::unique_ptr<Process> StartPeer(const std::string& image, const std::string& out)
{
    QStringList args;
    if (!image.empty())
        args << "--image" << QString::fromStdString(image);
    if (!out.empty())
        args << "--out" << QString::fromStdString(out);
    return std::make_unique<Process>(QStringLiteral(VS_BINARY_DIR "/tests/helpers/peer/peer"), args, true);
}

QByteArray RunToEnd(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    QByteArray out;
    const bool ended = WaitUntil(
        [&] {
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

int g_otherError = 0;
int RecordOtherError(Display*, XErrorEvent* event)
{
    g_otherError = event->error_code;
    return 0;
}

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

struct OtherClient::Impl {
    Display* display = nullptr;
    Window window = 0;
};

OtherClient::OtherClient()
    : impl_(std::make_unique<Impl>())
{
    impl_->display = XOpenDisplay(nullptr);
    if (impl_->display == nullptr)
        throw std::runtime_error("no X server");
}

OtherClient::~OtherClient()
{
    XCloseDisplay(impl_->display);
}

bool OtherClient::GrabKey(unsigned vk, unsigned modifiers, bool withCapsLock)
{
    Display* d = impl_->display;
    XSync(d, False);
    auto* previous = XSetErrorHandler(RecordOtherError);
    g_otherError = 0;
    XGrabKey(d, static_cast<int>(x11::KeycodeOfVirtualKey(vk)),
        XModifiers(modifiers) | (withCapsLock ? LockMask : 0), DefaultRootWindow(d), False, GrabModeAsync,
        GrabModeAsync);
    XSync(d, False);
    XSetErrorHandler(previous);
    return g_otherError == 0;
}

void OtherClient::UngrabKey(unsigned vk, unsigned modifiers, bool withCapsLock)
{
    Display* d = impl_->display;
    XUngrabKey(d, static_cast<int>(x11::KeycodeOfVirtualKey(vk)),
        XModifiers(modifiers) | (withCapsLock ? LockMask : 0), DefaultRootWindow(d));
    XSync(d, False);
}

void OtherClient::OwnClipboardSilently()
{
    Display* d = impl_->display;
    impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), impl_->window, CurrentTime);
    XSync(d, False);
}

// ---------------------------------------------------------------------------

unsigned ModifierState()
{
    Display* d = x11::QtDisplay();
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & 0xFF;
}

unsigned CapsLockMask()
{
    return LockMask;
}

unsigned NumLockMask()
{
    Display* d = x11::QtDisplay();
    const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(d);
    unsigned mask = 0;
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
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        keybd_event(static_cast<uint8_t>(*it), 0, KEYEVENTF_KEYUP, 0);
}

} // namespace x11test
