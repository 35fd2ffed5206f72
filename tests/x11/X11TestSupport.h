// Helpers of the X11 tests: waiting with the event loop running, recording
// windows of the in-process handle table, the peer program and other X
// clients. Xlib's headers stay inside X11TestSupport.cpp.
#pragma once

#include "platform/core/Messages.h"
#include "platform/x11/Clipboard.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace x11test
{

// Runs the event loop until `done` holds or the time is up; true when it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 8000);
// Runs the event loop until this program has handled every event the X
// server had queued for it, including those of requests other clients made
// before the call; false when that takes longer than WaitUntil's time. What
// has not happened by then, no earlier key press or clipboard change causes.
bool HandleEverythingQueued();
// Lets the notices that the server has sent already (a clipboard owner that
// ended with an earlier test) arrive now, before a test's viewers join.
void Drain();

// Base of the tests that join the clipboard viewer chain: they start once
// earlier notices have arrived, and a failed test leaves no viewer at the
// head of the chain.
class ClipboardChainTest : public ::testing::Test
{
protected:
    void SetUp() override { Drain(); }
    void TearDown() override
    {
        if (ClipboardViewerHead() != 0)
            ChangeClipboardChain(ClipboardViewerHead(), 0);
    }
};

// A window of the handle table that records every message. As a clipboard
// viewer it behaves as a well-mannered one: it passes WM_DRAWCLIPBOARD on to
// its next viewer and follows WM_CHANGECBCHAIN.
class Viewer
{
public:
    Viewer();
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    HWND Handle() const { return handle_; }
    int Count(UINT msg) const;
    const std::vector<TMessage>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

    void Join(); // SetClipboardViewer
    void Leave(); // ChangeClipboardChain
    HWND next = 0;
    // Called for each message before the viewer's own handling.
    std::function<void(TMessage&)> onMessage;

private:
    void Handle(TMessage& message);
    WNDPROC proc_ = 0;
    HWND handle_ = 0;
    std::vector<TMessage> messages_;
};

// A program running beside the test whose output lines are collected while
// the event loop runs (its error output too, unless `forwardErrors`). At the
// end it is asked to stop by closing its input (`endsWithInput`) or killed.
class Process
{
public:
    Process(const QString& program, const QStringList& args, bool endsWithInput = false,
        bool forwardErrors = true,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~Process();
    // The first unread line that starts with `prefix`; empty when none came in
    // time. Without `runEventLoop` this program handles no event meanwhile.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 8000, bool runEventLoop = true);
    void Send(const std::string& line);
    QProcess& Raw() { return process_; }

private:
    QProcess process_;
    bool endsWithInput_;
    std::vector<std::string> lines_;
    std::string partial_;
    void Collect();
};

// A picture for the other application to hold: neighbouring pixels differ
// in every channel, so a pixel out of place shows.
QImage OtherApplicationPicture(int width, int height);

// The peer program (the other application) with a picture file and an output file.
std::unique_ptr<Process> StartPeer(const std::string& image, const std::string& out);

// Runs a program to its end with the event loop running (it may read the
// clipboard this test owns); its standard output.
QByteArray RunToEnd(const QString& program, const QStringList& args, int timeoutMs = 8000);
// xclip puts a file on the clipboard as the given type and serves it until
// another client takes the clipboard or the returned process ends.
std::unique_ptr<Process> XclipCopy(const std::string& file, const std::string& type);

// One key event of a press as a person makes it: a virtual key going down
// or up after a pause.
struct KeyStep {
    unsigned vk;
    bool down;
    int pauseMs;
};

// How a person presses a combination: the modifiers go down one after the
// other, then the key, which is held; then the key and the modifiers come up
// in one of the two orders. Gaps of 0 and a hold of 0 make a burst, the way
// `xdotool key ctrl+F12` sends it.
struct PressStyle {
    const char* name;
    int holdMs;
    bool modifiersUpFirst;
    int gapMs; // between the other events
};

inline void PrintTo(const PressStyle& style, std::ostream* out)
{
    *out << style.name;
}

// The key events of pressing `key` with `modifiers` (virtual keys) in a style.
std::vector<KeyStep> PersonChord(
    const std::vector<unsigned>& modifiers, unsigned key, const PressStyle& style);
// A quick tap of Ctrl + a letter, as a person types a shortcut.
std::vector<KeyStep> CtrlTap(unsigned letter);

// Another X client with its own connection to the server.
class OtherClient
{
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // Grabs the key of a virtual key with MOD_* modifiers (plus Caps Lock
    // when `withCapsLock`) on the root window; false when the server refused.
    bool GrabKey(unsigned vk, unsigned modifiers, bool withCapsLock = false);
    void UngrabKey(unsigned vk, unsigned modifiers, bool withCapsLock = false);
    // Takes the CLIPBOARD selection and never answers a request for it.
    void OwnClipboardSilently();
    // Asks a window to close (WM_DELETE_WINDOW), as a window manager does
    // when the person clicks its close box.
    void RequestClose(unsigned long window);

    // Sends the key events through XTest on this client's connection, from a
    // thread of their own with real pauses, while the caller's event loop
    // goes on. The client does nothing else until the press is done.
    void StartPress(std::vector<KeyStep> steps);
    bool PressDone() const;
    // When each event of the last press reached the server; complete once done.
    std::vector<std::chrono::steady_clock::time_point> PressTimes() const;
    // Presses and runs the event loop until the last key is up.
    bool Press(std::vector<KeyStep> steps);

    // The current owner of the CLIPBOARD selection (an X window id, 0: none).
    unsigned long ClipboardOwner();
    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    std::string WindowTitle(unsigned long window);
    // Gives the keyboard focus to a window, as a window manager would.
    void Focus(unsigned long window);
    // The window with the keyboard focus.
    unsigned long FocusWindow();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the X server handles, in its order, as its RECORD extension reports
// it: every key event (the person's and the synthetic ones alike) and the
// requests and events of CLIPBOARD transfers. `at` is when the report came in.
struct ServerEvent {
    enum Kind {
        KeyDown,
        KeyUp,
        SetOwner, // a client takes the CLIPBOARD (window: the owner's)
        Convert, // a client asks for the CLIPBOARD (atom: the type; window, property: where the answer goes)
        Notify, // an owner tells a requestor its answer is there (window: the requestor's)
        Delete, // a requestor takes a property (window, atom)
        NewValue, // a property changed (window, atom)
    } kind;
    std::chrono::steady_clock::time_point at;
    unsigned long window = 0;
    unsigned long atom = 0;
    unsigned long property = 0;
    unsigned keycode = 0;
};

// Records from its creation until it ends, on two connections of its own.
class ServerRecord
{
public:
    ServerRecord();
    ~ServerRecord();
    ServerRecord(const ServerRecord&) = delete;
    ServerRecord& operator=(const ServerRecord&) = delete;
    // What came in since the last call.
    std::vector<ServerEvent> TakeAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Key events as "+37 -37" (keycode down, up), to compare and print.
std::string KeyTrace(const std::vector<ServerEvent>& events);
// The trace a person's key steps make.
std::string KeyTrace(const std::vector<KeyStep>& steps);

// The server's current modifier state (X masks) and the lock masks.
unsigned ModifierState();
unsigned CapsLockMask();
unsigned NumLockMask();
// Taps a key (press and release) through keybd_event.
void Tap(unsigned vk);
// Presses the keys in order and releases them in reverse order.
void Chord(std::initializer_list<unsigned> keys);

} // namespace x11test
