// A headless sway for the Wayland tests, started once per test program and
// ended at its exit. sway refuses to run as root, so under root it runs as
// the unprivileged user "nobody" in a runtime folder of that user's; this
// program, being root, still reaches its sockets.
#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>
#include <string>

class Sway
{
public:
    // The shared compositor, started on first use; null when it cannot run
    // here (WhyNot() says why).
    static Sway* Shared();
    static std::string WhyNot();
    ~Sway();

    // The environment of a Wayland client of this compositor.
    QProcessEnvironment ClientEnvironment() const;
    // Sets this program's own environment so (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK).
    void BecomeClient() const;

    // Runs one IPC command through swaymsg; whether it succeeded.
    bool Command(const QString& command) const;
    // The focused window of the tree (empty when none).
    QJsonObject FocusedWindow() const;

    // Runs wtype (a virtual keyboard, as a person's) with these arguments to its end.
    bool Type(const QStringList& args) const;

private:
    Sway() = default;
    bool Start();

    std::string runtime_;
    std::unique_ptr<class QProcess> process_;
};
