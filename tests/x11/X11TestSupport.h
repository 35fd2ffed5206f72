// Helpers of the X11 tests: waiting with the event loop running, recording
// windows of the in-process handle table, the peer program and other X
// clients. Xlib's headers stay inside X11TestSupport.cpp.
#pragma once

#include "platform/core/Messages.h"
#include "platform/x11/Clipboard.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace x11test
{

// Runs the event loop until `done` holds or the time is up; true when it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 8000);
// Runs the event loop for a while (to show that something does not happen).
void Settle(int ms = 300);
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
        bool forwardErrors = true);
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

// The peer program (the other application) with a picture file and an output file.
std::unique_ptr<Process> StartPeer(const std::string& image, const std::string& out);

// Runs a program to its end with the event loop running (it may read the
// clipboard this test owns); its standard output.
QByteArray RunToEnd(const QString& program, const QStringList& args, int timeoutMs = 8000);
// xclip puts a file on the clipboard as the given type and serves it until
// another client takes the clipboard or the returned process ends.
std::unique_ptr<Process> XclipCopy(const std::string& file, const std::string& type);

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The server's current modifier state (X masks) and the lock masks.
unsigned ModifierState();
unsigned CapsLockMask();
unsigned NumLockMask();
// Taps a key (press and release) through keybd_event.
void Tap(unsigned vk);
// Presses the keys in order and releases them in reverse order.
void Chord(std::initializer_list<unsigned> keys);

} // namespace x11test
