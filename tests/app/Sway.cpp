/*
 * Runs one headless sway for the whole test program and drives it through command line tools.
 * Shared checks that the tools exist, then Start makes a runtime folder, writes a config, launches
 * sway and waits until it answers. ClientEnvironment derives the variables that lead to that
 * folder, and the methods that run swaymsg or wtype pass them on. Start already relies on this
 * through Command, so runtime_ must be set before the wait.
 */
#include "Sway.h"

#include "OtherProgram.h"
#include "x11/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <functional>

#include <pwd.h>
#include <unistd.h>

namespace
{

constexpr const char* kPrograms[] = { "sway", "swaymsg", "wtype", "wl-paste" };

std::string& Reason()
{
    static std::string reason;
    return reason;
}

// A focused node of the tree, searched depth first.
QJsonObject Focused(const QJsonObject& node)
{
    // The focus can also rest on a workspace without windows, so the type has to be "con" as well.
    if (node.value("focused").toBool() && node.value("type").toString() == "con")
        return node;
    for (const char* children : { "nodes", "floating_nodes" })
        for (const auto& child : node.value(children).toArray())
            if (const QJsonObject found = Focused(child.toObject()); !found.isEmpty())
                return found;
    return {};
}

} // namespace

Sway* Sway::Shared()
{
    // The initializer runs once, and a null result is kept too: after a failure later calls do not
    // try again. A running sway is ended when this static is destroyed at program exit.
    static std::unique_ptr<Sway> shared = [] {
        for (const char* program : kPrograms)
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                Reason() = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
                return std::unique_ptr<Sway>();
            }
        std::unique_ptr<Sway> sway(new Sway);
        if (!sway->Start())
            return std::unique_ptr<Sway>();
        return sway;
    }();
    return shared.get();
}

std::string Sway::WhyNot()
{
    return Reason();
}

bool Sway::Start()
{
    // mkdtemp writes the final name into this array, so it has to be writable. The folder is open
    // to its owner alone, which is why it is handed to "nobody" below when running as root.
    char folder[] = "/tmp/vs-sway-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        Reason() = "no temporary folder";
        return false;
    }
    runtime_ = folder;
    QStringList command;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(folder, nobody->pw_uid, nobody->pw_gid) != 0) {
            Reason() = "no user 'nobody' to run sway as";
            return false;
        }
        command << "setpriv"
                << "--reuid=nobody"
                << "--regid=nogroup"
                << "--clear-groups";
    }
    const QString config = QString::fromStdString(runtime_ + "/config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("output HEADLESS-1 resolution 1920x1080\n");
    file.close();
    // Under root the config still belongs to root, so sway as "nobody" needs the read permission
    // for others.
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::ReadOther);

    // Built from nothing, not from this program's environment, so variables such as DISPLAY do not
    // reach sway.
    QProcessEnvironment environment;
    environment.insert("HOME", QString::fromStdString(runtime_));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("WLR_BACKENDS", "headless");
    environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    environment.insert("WLR_RENDERER", "pixman");
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment);
    process_->setStandardOutputFile(QString::fromStdString(runtime_ + "/log"));
    // Append, because standard output goes to the same file and truncating it would lose lines.
    process_->setStandardErrorFile(QString::fromStdString(runtime_ + "/log"), QIODevice::Append);
    command << "sway"
            << "-c" << config;
    // The program is setpriv under root and sway otherwise; the rest of the list becomes its
    // arguments.
    const QString program = command.takeFirst();
    process_->start(program, command);
    // Ready once it answers on its IPC socket, which it makes after the Wayland one.
    const bool ready = x11test::WaitUntil(
        [&] {
            // The cheap checks come first: swaymsg runs only once the socket file exists, since
            // each try can block for up to 8 seconds.
            return process_->state() == QProcess::Running
                && !QDir(QString::fromStdString(runtime_))
                        .entryList({ "sway-ipc.*.sock" }, QDir::System)
                        .isEmpty()
                && Command("nop");
        },
        20000);
    if (!ready)
        Reason() = "sway did not start (its log: " + runtime_ + "/log)";
    return ready;
}

Sway::~Sway()
{
    if (process_) {
        process_->terminate();
        if (!process_->waitForFinished(5000))
            process_->kill();
        process_->waitForFinished(5000);
    }
    QDir(QString::fromStdString(runtime_)).removeRecursively();
}

QProcessEnvironment Sway::ClientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    environment.insert("WAYLAND_DISPLAY", "wayland-1");
    // The socket's name varies between runs, so it is looked up by pattern. While sway is starting
    // there may be none, and SWAYSOCK is then not set here.
    const QStringList ipc
        = QDir(QString::fromStdString(runtime_)).entryList({ "sway-ipc.*.sock" }, QDir::System);
    if (!ipc.isEmpty())
        environment.insert("SWAYSOCK", QString::fromStdString(runtime_) + "/" + ipc.first());
    return environment;
}

void Sway::BecomeClient() const
{
    const QProcessEnvironment environment = ClientEnvironment();
    for (const char* name : { "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "SWAYSOCK" })
        qputenv(name, environment.value(name).toUtf8());
}

bool Sway::Command(const QString& command) const
{
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(ClientEnvironment());
    swaymsg.start("swaymsg", { command });
    return swaymsg.waitForFinished(8000) && swaymsg.exitStatus() == QProcess::NormalExit
        && swaymsg.exitCode() == 0;
}

QJsonObject Sway::FocusedWindow() const
{
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(ClientEnvironment());
    swaymsg.start("swaymsg", { "-r", "-t", "get_tree" });
    // A timeout, or output that is not JSON, gives an empty object, the same as no focused window.
    if (!swaymsg.waitForFinished(8000))
        return {};
    return Focused(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
}

bool Sway::Type(const QStringList& args) const
{
    QProcess wtype;
    wtype.setProcessEnvironment(ClientEnvironment());
    wtype.start("wtype", args);
    // The event loop goes on meanwhile: the program under test answers the keys.
    return x11test::WaitUntil([&] { return wtype.state() == QProcess::NotRunning; }, 10000)
        && wtype.exitStatus() == QProcess::NormalExit && wtype.exitCode() == 0;
}
