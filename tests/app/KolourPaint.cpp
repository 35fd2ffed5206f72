#include "KolourPaint.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>

bool HaveKolourPaint()
{
    return !QStandardPaths::findExecutable("kolourpaint").isEmpty()
        && !QStandardPaths::findExecutable("xdotool").isEmpty();
}

KolourPaint::KolourPaint(const std::string& picture, const std::string& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home);
    for (const char* folder : { "config", "data", "cache" })
        std::filesystem::create_directories(home + "/" + folder);
    environment.insert("HOME", root);
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_CACHE_HOME", root + "/cache");
    // KDE's start-up may look for a session bus; without one it goes on alone.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    process_ = std::make_unique<x11test::Process>(
        "kolourpaint", QStringList { QString::fromStdString(picture) }, false, false, environment);
}

bool KolourPaint::WaitUntilFocused(x11test::OtherClient& person, int timeoutMs)
{
    // Its only window shown at start is the main window.
    const QString pid = QString::number(process_->Raw().processId());
    const QByteArray found = x11test::RunToEnd("xdotool",
        { "search", "--sync", "--onlyvisible", "--pid", pid, "--class", "kolourpaint" }, timeoutMs);
    const QList<QByteArray> windows = found.trimmed().split('\n');
    window_ = windows.isEmpty() ? 0 : windows.front().toULong();
    if (window_ == 0)
        return false;
    person.Focus(window_);
    return x11test::WaitUntil([&] { return person.FocusWindow() == window_; }, timeoutMs);
}

bool KolourPaint::SelectAll(x11test::OtherClient& person)
{
    return person.Press(x11test::CtrlTap('A'));
}

bool KolourPaint::WaitUntilModified(x11test::OtherClient& person, int timeoutMs)
{
    return x11test::WaitUntil(
        [&] { return person.WindowTitle(window_).find(" * ") != std::string::npos; }, timeoutMs);
}

QImage KolourPaint::CopyPicture(x11test::OtherClient& person, int timeoutMs)
{
    const unsigned long before = person.ClipboardOwner();
    if (!SelectAll(person) || !person.Press(x11test::CtrlTap('C')))
        return {};
    if (!x11test::WaitUntil(
            [&] {
                const unsigned long owner = person.ClipboardOwner();
                return owner != 0 && owner != before;
            },
            timeoutMs))
        return {};
    const QByteArray png
        = x11test::RunToEnd("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" }, timeoutMs);
    return QImage::fromData(png, "PNG");
}
