#include "platform/session/TriggerSocket.h"

#include "platform/session/LocalSocket.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace session
{

namespace
{

constexpr char kRequest[] = "round-trip\n";
constexpr char kReply[] = "ok\n";
// A caller that sends nothing for this long is dropped.
constexpr int kRequestWaitMs = 1000;

struct Listener {
    int fd = -1;
    std::string path;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> roundTrip;
};

Listener& State()
{
    static Listener listener;
    return listener;
}

// A folder that only we can enter: our own, a real folder, mode 0700.
bool PrivateFolder(const std::string& folder)
{
    struct stat st {
    };
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0)
            return false;
        if (lstat(folder.c_str(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool SameUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The caller's or program's few bytes.
std::string ReadText(int fd, size_t size, int waitMs)
{
    std::string text(size, '\0');
    text.resize(ReadUpTo(fd, text.data(), size, waitMs));
    return text;
}

void Answer()
{
    Listener& state = State();
    const int fd = accept4(state.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const bool asked = SameUser(fd) && ReadText(fd, sizeof kRequest - 1, kRequestWaitMs) == kRequest;
    if (asked)
        SendAll(fd, kReply, sizeof kReply - 1);
    close(fd);
    // The caller has its answer: it need not wait for the round trip.
    if (asked && state.roundTrip)
        state.roundTrip();
}

} // namespace

std::string TriggerSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "";
    if (folder.empty()) {
        folder = "/tmp/vellumstamper-" + std::to_string(getuid());
        if (!PrivateFolder(folder))
            return {};
    }
    return folder + "/vellumstamper-trigger";
}

bool ListenForTrigger(std::function<void()> roundTrip)
{
    StopListeningForTrigger();
    const std::string path = TriggerSocketPath();
    sockaddr_un address {};
    if (!LocalAddress(path, address))
        return false;
    if (const int other = ConnectLocal(path); other >= 0) {
        close(other);
        return false; // another instance answers
    }
    unlink(path.c_str()); // left by a program that ended without removing it
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Made with no permissions for others from the start, not changed afterwards.
    const mode_t mask = umask(077);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(mask);
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    Listener& state = State();
    state.fd = fd;
    state.path = path;
    state.roundTrip = std::move(roundTrip);
    state.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(state.notifier.get(), &QSocketNotifier::activated, [] { Answer(); });
    return true;
}

void StopListeningForTrigger()
{
    Listener& state = State();
    if (state.fd < 0)
        return;
    state.notifier.reset();
    close(state.fd);
    unlink(state.path.c_str());
    state = Listener {};
}

TriggerAnswer AskForRoundTrip()
{
    const int fd = ConnectLocal(TriggerSocketPath());
    if (fd < 0)
        return TriggerAnswer::NoInstance;
    // A program that takes the request answers at once, before its round trip.
    constexpr int kAnswerWaitMs = 5000;
    const bool done = SendAll(fd, kRequest, sizeof kRequest - 1)
        && ReadText(fd, sizeof kReply - 1, kAnswerWaitMs) == kReply;
    close(fd);
    return done ? TriggerAnswer::Done : TriggerAnswer::NoInstance;
}

} // namespace session
