/*
 * Binds a combination in the compositor to two commands that do nothing and turns the events
 * naming them into press and release callbacks. Commands and events use separate connections, so
 * RunCommand can take the next message on its own as the reply. Create opens both, subscribes and
 * attaches a notifier, after which HandleEvents reads one message per call from the event loop.
 * The bound string is the shared state: Register fills it, Unregister clears it, and events are
 * ignored while it is empty.
 */
#include "platform/session/SwayHotkey.h"

#include "platform/session/LocalSocket.h"

#include "platform/x11/Keyboard.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace session
{

namespace
{

// The i3 IPC: "i3-ipc", the payload's length and the message type (both in
// the machine's byte order), then the payload.
constexpr char kMagic[] = "i3-ipc";
// The length sits at offset 6 and the type at offset 10, right after the six magic characters.
constexpr size_t kHeaderSize = 6 + 4 + 4;
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kSubscribe = 2;
// In this IPC the high bit marks an event; a reply carries the type of its request instead.
constexpr uint32_t kBindingEvent = 0x80000005;
constexpr int kReplyWaitMs = 5000;

// The commands our bindings run: they do nothing, we watch for them.
constexpr char kPressCommand[] = "nop vellumstamper-hotkey-pressed";
// HandleEvents compares event commands with these exact strings, so the binding and the comparison
// must share them.
constexpr char kReleaseCommand[] = "nop vellumstamper-hotkey-released";

int ConnectIpc()
{
    const char* path = std::getenv("SWAYSOCK");
    return path != nullptr ? ConnectLocal(path) : -1;
}

bool ReadExactly(int fd, char* into, size_t size)
{
    return ReadUpTo(fd, into, size, kReplyWaitMs) == size;
}

bool SendMessage(int fd, uint32_t type, const QByteArray& payload)
{
    // The 6 leaves out the array's final NUL. The subscription payload of 11 bytes, for example,
    // makes a message of 14 + 11 = 25 bytes.
    QByteArray message(kMagic, 6);
    const auto length = static_cast<uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    return SendAll(fd, message.constData(), static_cast<size_t>(message.size()));
}

// The next message: its type and payload; false when the connection failed.
bool ReadMessage(int fd, uint32_t& type, QByteArray& payload)
{
    char header[kHeaderSize];
    if (!ReadExactly(fd, header, kHeaderSize) || std::memcmp(header, kMagic, 6) != 0)
        return false;
    uint32_t length = 0;
    // Copied rather than cast, since a char buffer gives no alignment for a 32-bit value.
    std::memcpy(&length, header + 6, 4);
    std::memcpy(&type, header + 10, 4);
    payload.resize(static_cast<qsizetype>(length));
    return ReadExactly(fd, payload.data(), length);
}

// Runs commands and tells whether every one succeeded.
bool RunCommand(int fd, const std::string& command)
{
    uint32_t type = 0;
    QByteArray reply;
    if (!SendMessage(fd, kRunCommand, QByteArray::fromStdString(command)) || !ReadMessage(fd, type, reply)
        || type != kRunCommand)
        return false;
    const QJsonArray results = QJsonDocument::fromJson(reply).array();
    // A reply that is not a JSON array also ends up empty here and so counts as failure.
    if (results.isEmpty())
        return false;
    for (const auto& result : results)
        if (!result.toObject().value(QStringLiteral("success")).toBool())
            return false;
    return true;
}

} // namespace

struct SwayHotkey::Parts {
    int commands = -1; // requests and their replies
    int events = -1; // binding events
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> pressed;
    std::function<void()> released;
    // Empty means that nothing is bound.
    std::string bound; // the combination bound, in sway's words
};

namespace
{

void HandleEvents(SwayHotkey::Parts& parts)
{
    uint32_t type = 0;
    QByteArray payload;
    if (!ReadMessage(parts.events, type, payload)) {
        // A closed socket stays readable, so the notifier would otherwise fire again and again.
        parts.notifier->setEnabled(false); // the compositor went away
        return;
    }
    if (type != kBindingEvent || parts.bound.empty())
        return;
    const QString command = QJsonDocument::fromJson(payload)
                                .object()
                                .value(QStringLiteral("binding"))
                                .toObject()
                                .value(QStringLiteral("command"))
                                .toString();
    // The person's own bindings raise events as well; only our two commands get through.
    if (command == QLatin1String(kPressCommand) && parts.pressed)
        parts.pressed();
    else if (command == QLatin1String(kReleaseCommand) && parts.released)
        parts.released();
}

} // namespace

std::string SwayCombination(uint16_t shortcut)
{
    char name[64];
    const unsigned long sym = x11::KeysymOfVirtualKey(shortcut & 0x1FFF);
    // xkb returns a negative number for an invalid keysym, hence the test for zero or less.
    // Modifiers go in front of the name: the bits 0x4000 and 0x8000 together give "Ctrl+Mod1+".
    if (sym == 0 || xkb_keysym_get_name(static_cast<xkb_keysym_t>(sym), name, sizeof name) <= 0)
        return {};
    std::string combination;
    if (shortcut & 0x4000)
        combination += "Ctrl+";
    if (shortcut & 0x2000)
        combination += "Shift+";
    if (shortcut & 0x8000)
        combination += "Mod1+";
    return combination + name;
}

std::unique_ptr<SwayHotkey> SwayHotkey::Create(std::function<void()> pressed, std::function<void()> released)
{
    auto parts = std::make_unique<Parts>();
    parts->commands = ConnectIpc();
    parts->events = ConnectIpc();
    uint32_t type = 0;
    QByteArray reply;
    // The subscription's reply is read here, before the notifier exists, so that HandleEvents does
    // not meet it.
    if (parts->commands < 0 || parts->events < 0
        || !SendMessage(parts->events, kSubscribe, QByteArrayLiteral("[\"binding\"]"))
        || !ReadMessage(parts->events, type, reply) || type != kSubscribe) {
        if (parts->commands >= 0)
            close(parts->commands);
        if (parts->events >= 0)
            close(parts->events);
        return nullptr;
    }
    parts->pressed = std::move(pressed);
    parts->released = std::move(released);
    parts->notifier = std::make_unique<QSocketNotifier>(parts->events, QSocketNotifier::Read);
    // Moving the unique_ptr does not move the Parts it points to, so this pointer holds for as
    // long as the notifier, which Parts owns.
    Parts* raw = parts.get();
    QObject::connect(parts->notifier.get(), &QSocketNotifier::activated, [raw] { HandleEvents(*raw); });
    return std::unique_ptr<SwayHotkey>(new SwayHotkey(std::move(parts)));
}

SwayHotkey::SwayHotkey(std::unique_ptr<Parts> parts)
    : parts_(std::move(parts))
{
}

SwayHotkey::~SwayHotkey()
{
    // The order matters: unbinding needs the command connection, and the notifier must go before
    // the descriptor it watches is closed.
    Unregister();
    parts_->notifier.reset();
    close(parts_->commands);
    close(parts_->events);
}

// With --no-repeat a held key runs the press command once; --release makes the second binding run
// when the key comes up. A new combination needs Unregister first.
bool SwayHotkey::Register(uint16_t shortcut)
{
    const std::string combination = SwayCombination(shortcut);
    if (combination.empty() || !parts_->bound.empty())
        return false;
    // Binding again replaces a binding of ours left by an earlier run.
    if (!RunCommand(parts_->commands,
            "bindsym --no-repeat " + combination + " " + kPressCommand + "; bindsym --release " + combination
                + " " + kReleaseCommand))
        return false;
    parts_->bound = combination;
    return true;
}

bool SwayHotkey::Unregister()
{
    if (parts_->bound.empty())
        return false;
    // Press and release are separate bindings, so each is removed by its own command.
    RunCommand(parts_->commands, "unbindsym " + parts_->bound + "; unbindsym --release " + parts_->bound);
    parts_->bound.clear();
    return true;
}

} // namespace session
