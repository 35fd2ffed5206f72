// `vellumstamper --round-trip`: the program given to a desktop's own
// shortcut asks the running program for a round trip through its trigger
// socket, and says so when no program runs.
#include "RoundTripFixture.h"

#include "app/Program.h"
#include "desktop/RoundTrip.h"
#include "platform/session/TriggerSocket.h"
#include "support/HandStamp.h"

#include <QProcess>

#include <sys/stat.h>

using namespace testing_support;

namespace
{

// The status stays -1 when the program did not start or crashed, which keeps that apart from its
// own 0 and 1.
struct Answer {
    int status = -1;
    std::string errors;
};

// Runs `vellumstamper --round-trip` (as `user`, when given) while this
// program's event loop goes on answering.
Answer AskAs(const std::string& runtime, const QStringList& user = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    process.setProcessEnvironment(environment);
    // With a user given, setpriv comes first in the list and so becomes the program to start;
    // vellumstamper and its option are then its arguments.
    QStringList args = user;
    args << VS_BINARY_DIR "/app/vellumstamper"
         << "--round-trip";
    const QString program = args.takeFirst();
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return {};
    x11test::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardError().toStdString() };
}

// Gives each test a runtime folder of its own, so its trigger socket is apart from that of the
// desktop session. The tests call StartDesktopPaths themselves, because one of them needs a run
// without it.
class TriggerTest : public HotkeyRoundTripTest
{
protected:
    void SetUp() override
    {
        HotkeyRoundTripTest::SetUp();
        runtime = dir.File("runtime");
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    void TearDown() override
    {
        // The paths end while the runtime folder and its variable still exist, before the base
        // class tears down the rest.
        EndDesktopPaths();
        qunsetenv("XDG_RUNTIME_DIR");
        HotkeyRoundTripTest::TearDown();
    }

    std::string runtime;
};

} // namespace

TEST_F(TriggerTest, WithoutARunningProgramSaysSoAndFails)
{
    const Answer answer = AskAs(runtime);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.errors, "vellumstamper: no vellumstamper is running to do a round trip\n");
}

TEST_F(TriggerTest, ARunningProgramDoesTheRoundTripWithoutAHotkey)
{
    StartDesktopPaths();
    struct stat socket {
    };
    ASSERT_EQ(stat(session::TriggerSocketPath().c_str(), &socket), 0);
    // On Linux, connecting to a socket file needs write permission on it, so 0600 keeps other
    // ordinary users out.
    EXPECT_EQ(socket.st_mode & 0777, 0600u);

    const QImage source = x11test::OtherApplicationPicture(321, 241);
    const std::unique_ptr<OtherApplication> application = Make(AppKind::Peer);
    ASSERT_TRUE(application->Open(SaveSource(source)));
    // With no hotkey registered, the paste checked below has to come from the request through the
    // socket.
    EXPECT_FALSE(HotkeyRegistered);

    const Answer answer = AskAs(runtime);
    EXPECT_EQ(answer.status, 0) << answer.errors;
    const QImage pasted = application->Pasted();
    EXPECT_TRUE(SameRgb(pasted.convertToFormat(QImage::Format_RGB888), ExpectedStamp(source, watermark)));
    EXPECT_FALSE(PasteBackPending);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TriggerTest, AnotherUserCannotAsk)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the caller as another user";
    StartDesktopPaths();
    // Let the other user reach the socket's folder; the socket itself stays ours.
    ASSERT_EQ(chmod(runtime.c_str(), 0711), 0);
    // The runtime folder lies inside this one, so others need passage through both; 0711 lets them
    // through without listing.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    const Answer answer
        = AskAs(runtime, { "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" });
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.errors, "vellumstamper: no vellumstamper is running to do a round trip\n");
    // A request that had come through could still wait in the queue, so it is handled before the
    // flag is checked.
    ASSERT_TRUE(x11test::HandleEverythingQueued());
    EXPECT_FALSE(PasteBackPending);
}
