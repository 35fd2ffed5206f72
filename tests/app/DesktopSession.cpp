#include "DesktopSession.h"

using x11test::RunToEnd;
using x11test::WaitUntil;

// A property as xprop prints it after its name and type ("= value" or
// ": window id # ..."); empty when the window has none.
std::string Property(const QStringList& target, const char* name)
{
    const QByteArray out = RunToEnd("xprop", target + QStringList { name });
    const int type = out.indexOf(')');
    if (type < 0)
        return {};
    QByteArray rest = out.mid(type + 1);
    rest = rest.startsWith(" = ") ? rest.mid(3) : rest.mid(1);
    return rest.trimmed().toStdString();
}

std::string Property(WId window, const char* name)
{
    return Property({ "-id", QString::number(window) }, name);
}

// "A, B, C" as its items.
std::vector<std::string> Items(const std::string& list)
{
    std::vector<std::string> items;
    for (const QString& item : QString::fromStdString(list).split(", ", Qt::SkipEmptyParts))
        items.push_back(item.toStdString());
    return items;
}

Openbox::Openbox()
{
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start("openbox", { "--replace", "--sm-disable" });
    // openbox names its check window early in its start, before it takes
    // windows mapped meanwhile; the work area comes at the end of it.
    running_ = process_.waitForStarted(5000)
        && WaitUntil([] { return !Property({ "-root" }, "_NET_WORKAREA").empty(); }, 10000);
}

Openbox::~Openbox()
{
    process_.terminate();
    process_.waitForFinished(5000);
}

namespace
{
Openbox* suiteOpenbox = nullptr;
}

void Openbox::StartForSuite()
{
    suiteOpenbox = new Openbox;
}

void Openbox::EndForSuite()
{
    delete suiteOpenbox;
    suiteOpenbox = nullptr;
}

bool Openbox::SuiteRunning()
{
    return suiteOpenbox != nullptr && suiteOpenbox->Running();
}

WId ClientWindowOf(qint64 pid, int timeoutMs)
{
    WId window = 0;
    WaitUntil(
        [&] {
            const std::string clients = Property({ "-root" }, "_NET_CLIENT_LIST");
            const auto hash = clients.find('#');
            if (hash == std::string::npos)
                return false;
            for (const std::string& id : Items(clients.substr(hash + 1))) {
                const WId candidate = std::stoul(id, nullptr, 16);
                if (Property(candidate, "_NET_WM_PID") == std::to_string(pid)
                    && Property(candidate, "_NET_WM_WINDOW_TYPE").rfind("_NET_WM_WINDOW_TYPE_NORMAL", 0)
                        == 0) {
                    window = candidate;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return window;
}
