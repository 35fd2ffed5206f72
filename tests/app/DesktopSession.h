// A desktop session for the tests that look at windows as the X server and a
// window manager see them: openbox, properties read back with xprop, and the
// real program started with its files in a folder of the test's own.
#pragma once

#include "x11/X11TestSupport.h"

#include <QProcess>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

// A property as xprop prints it after its name and type ("= value" or
// ": window id # ..."); empty when the window has none.
std::string Property(const QStringList& target, const char* name);
std::string Property(WId window, const char* name);

// "A, B, C" as its items.
std::vector<std::string> Items(const std::string& list);

// openbox, started for the tests of a test program's suite and ended after them.
class Openbox
{
public:
    Openbox();
    ~Openbox();
    bool Running() const { return running_; }

    // One for a test suite: started by its SetUpTestSuite, ended by its TearDownTestSuite.
    static void StartForSuite();
    static void EndForSuite();
    static bool SuiteRunning();

private:
    QProcess process_;
    bool running_ = false;
};

// The main window (a normal top-level window, not a dialog) that openbox
// manages for a process; 0 when none came in time.
WId ClientWindowOf(qint64 pid, int timeoutMs = 15000);
