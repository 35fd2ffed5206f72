/*
 * Starts a desktop program with its settings kept in a given home folder, and finds its window
 * through xdotool. The constructor only launches the process; WaitUntilFocused must follow, since
 * it fills in the window id that Window() returns.
 */
#include "OtherProgram.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>

OtherProgram::OtherProgram(
    const QString& program, const QString& windowClass, const QStringList& args, const std::string& home)
    : windowClass_(windowClass)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home);
    // Missing parents, the home itself included, are made too, and existing folders are no error.
    for (const char* folder : { "config", "data", "cache" })
        std::filesystem::create_directories(home + "/" + folder);
    environment.insert("HOME", root);
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_CACHE_HOME", root + "/cache");
    // A desktop's start-up may look for a session bus; without one it goes on alone.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    process_ = std::make_unique<x11test::Process>(program, args, false, false, environment);
}

bool OtherProgram::WaitUntilFocused(x11test::OtherClient& person, int timeoutMs)
{
    const QString pid = QString::number(process_->Raw().processId());
    const QByteArray found = x11test::RunToEnd(
        "xdotool", { "search", "--sync", "--onlyvisible", "--pid", pid, "--class", windowClass_ }, timeoutMs);
    const QList<QByteArray> windows = found.trimmed().split('\n');
    // Splitting empty output still gives one empty entry, which converts to 0, the mark for no
    // window. From "41\n57" the first, 41, is taken.
    window_ = windows.isEmpty() ? 0 : windows.front().toULong();
    if (window_ == 0)
        return false;
    person.Focus(window_);
    // Search and focus each get the full timeoutMs, so 30000 can mean about 60 seconds.
    return x11test::WaitUntil([&] { return person.FocusWindow() == window_; }, timeoutMs);
}

bool HavePrograms(std::initializer_list<const char*> programs)
{
    for (const char* program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
    return !QStandardPaths::findExecutable("xdotool").isEmpty();
}
