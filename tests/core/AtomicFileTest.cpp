// Replacing files in one step: what the replaced file passes on, what is
// refused, and that no temporary file is left, not even by a killed writer.
#include "platform/core/AtomicFile.h"
#include "persist/PersistTestSupport.h"
#include "platform/core/SysUtils.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using persist_testing::DropRoot;
using persist_testing::InChild;
namespace fs = std::filesystem;

namespace
{

std::span<const uint8_t> Bytes(const std::string& text)
{
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

struct stat Status(const std::string& path)
{
    struct stat st {
    };
    ::stat(path.c_str(), &st);
    return st;
}

// What replacing `path` gives: "ok", or the error's class and text.
std::string Replace(const std::string& path, const std::string& text, TReplace rule)
{
    try {
        WriteFileAtomically(path, Bytes(text), rule);
        return "ok";
    } catch (const EFileExists& e) {
        return "exists: " + e.Message;
    } catch (const EFileReadOnly& e) {
        return "read-only: " + e.Message;
    } catch (const Exception& e) {
        return e.Message;
    }
}

} // namespace

TEST(AtomicFile, ReplaceRulesAndWhatTheOldFilePassesOn)
{
    TempDir dir;
    const std::string a = dir.File("a.txt");
    EXPECT_EQ(Replace(a, "one", TReplace::Never), "ok");
    EXPECT_EQ(ReadText(a), "one");
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(Status(a).st_mode & 0777, 0666u & ~mask) << "a new file gets what the mask allows";
    EXPECT_EQ(Replace(a, "two", TReplace::Never), "exists: \"" + a + "\" exists; use --force to replace it");
    EXPECT_EQ(ReadText(a), "one");

    ::chmod(a.c_str(), 0640);
    EXPECT_EQ(Replace(a, "three", TReplace::IfWritable), "ok");
    EXPECT_EQ(ReadText(a), "three");
    EXPECT_EQ(Status(a).st_mode & 07777, 0640u);

    // No write permission at all: refused for everyone, the superuser too, unless forced.
    ::chmod(a.c_str(), 0444);
    EXPECT_EQ(Replace(a, "four", TReplace::IfWritable),
        "read-only: Cannot create file \"" + a + "\". Permission denied");
    EXPECT_EQ(ReadText(a), "three");
    EXPECT_EQ(Replace(a, "four", TReplace::Always), "ok");
    EXPECT_EQ(ReadText(a), "four");
    EXPECT_EQ(Status(a).st_mode & 07777, 0444u);

    EXPECT_EQ(Replace(a, "five", TReplace::Always), "ok");

    // Hard links: the name given gets the new contents, the others keep the old ones.
    fs::create_hard_link(a, dir.File("hard.txt"));
    const TReplaced replaced = WriteFileAtomically(a, Bytes("seven"), TReplace::Always);
    EXPECT_EQ(replaced.OtherNames, 1u);
    EXPECT_EQ(ReadText(a), "seven");
    EXPECT_EQ(ReadText(dir.File("hard.txt")), "five");

    fs::create_directory(dir.File("folder"));
    EXPECT_EQ(Replace(dir.File("folder"), "x", TReplace::Always),
        "Cannot create file \"" + dir.File("folder") + "\". Is a directory");
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string> { "a.txt", "folder", "hard.txt" }));
}

// A symbolic link is never written through unless it is the user's own and
// leads to a file that exists: whoever planted it would choose where our
// file lands. Replacing, it is the link that goes; the file it points to
// stays as it was.
TEST(AtomicFile, LinksAreNamesUnlessTheUsersOwn)
{
    TempDir dir;
    fs::create_directory(dir.File("elsewhere"));
    const std::string target = dir.File("elsewhere/target.txt");
    WriteText(target, "target");
    const std::string missing = dir.File("elsewhere/missing.txt");
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::string pointsTo;
        bool foreign; // owned by nobody (only when run as root)
        TReplace rule;
        TLinks links;
        std::string result;
        bool followed; // the target got the contents
    } cases[] = {
        { "never", target, false, TReplace::Never, TLinks::AreNames, "exists", false },
        { "dangling-never", missing, false, TReplace::Never, TLinks::AreNames, "exists", false },
        { "always", target, false, TReplace::Always, TLinks::AreNames, "ok", false },
        { "dangling-always", missing, false, TReplace::Always, TLinks::AreNames, "ok", false },
        { "if-writable", target, false, TReplace::IfWritable, TLinks::AreNames, "symbolic link", false },
        { "own", target, false, TReplace::IfWritable, TLinks::FollowOwn, "ok", true },
        { "own-dangling", missing, false, TReplace::IfWritable, TLinks::FollowOwn, "symbolic link", false },
        { "foreign", target, true, TReplace::IfWritable, TLinks::FollowOwn, "symbolic link", false },
    };
    for (const auto& c : cases) {
        if (c.foreign && !root)
            continue;
        SCOPED_TRACE(c.name);
        const std::string link = dir.File(c.name);
        fs::create_symlink(c.pointsTo, link);
        if (c.foreign) {
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        }
        const std::string result = [&] {
            try {
                WriteFileAtomically(link, Bytes("new"), c.rule, c.links);
                return std::string("ok");
            } catch (const EFileExists&) {
                return std::string("exists");
            } catch (const Exception& e) {
                return e.Message == "Cannot create file \"" + link + "\". It is a symbolic link."
                    ? "symbolic link"
                    : e.Message;
            }
        }();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ReadText(target), c.followed ? "new" : "target");
        EXPECT_FALSE(fs::exists(missing)) << "nothing is created through a link";
        EXPECT_EQ(fs::is_symlink(link), c.followed || result != "ok") << "replaced, the link itself goes";
        if (result == "ok" && !c.followed) {
            EXPECT_EQ(ReadText(link), "new");
        }
        WriteText(target, "target");
        fs::remove(link);
    }
}

// Written in pieces, the new contents have no name until they are
// committed; dropped uncommitted, they leave the old file as it was.
TEST(AtomicFile, PiecesHaveNoNameUntilCommitted)
{
    TempDir dir;
    const std::string a = dir.File("a.txt");
    WriteText(a, "old");
    {
        TAtomicFile file(a, TReplace::Always);
        file.Write(Bytes("ne"));
        file.Write(Bytes("w"));
        EXPECT_EQ(ReadText(a), "old");
        EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string> { "a.txt" });
        file.Commit();
    }
    EXPECT_EQ(ReadText(a), "new");
    {
        TAtomicFile file(a, TReplace::Always);
        file.Write(Bytes("lost"));
    }
    EXPECT_EQ(ReadText(a), "new");
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string> { "a.txt" });
    EXPECT_THROW(TAtomicFile(a, TReplace::Never), EFileExists) << "refused before anything is written";
}

TEST(AtomicFile, KeepsTheOwnerWherePermitted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give files away";
    TempDir dir;
    const std::string a = dir.File("theirs.txt");
    WriteText(a, "old");
    ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Replace(a, "new", TReplace::IfWritable), "ok");
    EXPECT_EQ(Status(a).st_uid, 65534u);
    EXPECT_EQ(Status(a).st_gid, 65534u);
}

// A write that fails (the size limit) and a folder that takes no new file
// leave the old file whole and nothing beside it.
TEST(AtomicFile, FailuresLeaveTheOldFileAlone)
{
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string a = dir.File("a.txt");
    WriteText(a, "old");
    ::chmod(a.c_str(), 0666);
    const std::string big(100000, 'x');
    EXPECT_EQ(InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 1000, 1000 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return Replace(a, big, TReplace::Always);
    }),
        "Cannot write file \"" + a + "\". File too large");
    EXPECT_EQ(ReadText(a), "old");

    ::chmod(dir.Path().c_str(), 0555);
    EXPECT_EQ(InChild([&] {
        DropRoot();
        return Replace(a, "new", TReplace::IfWritable);
    }),
        "Cannot create file \"" + a + "\". Permission denied");
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(ReadText(a), "old");
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string> { "a.txt" });
}

// A writer killed half way (here by the file size signal) leaves no
// temporary file: the new contents had no name yet.
TEST(AtomicFile, NoTemporaryFileOutlivesAKilledWriter)
{
    TempDir dir;
    const std::string a = dir.File("a.txt");
    WriteText(a, "old");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit { 4096, 4096 }, noCore { 0, 0 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::setrlimit(RLIMIT_CORE, &noCore);
        WriteFileAtomically(a, Bytes(std::string(100000, 'x')), TReplace::Always);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadText(a), "old");
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string> { "a.txt" });
}

TEST(EscapeControls, ControlCharactersAreShownNotObeyed)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        { "plain name.png", "plain name.png" }, { "\x1b]0;title\x07", "\\x1b]0;title\\x07" },
        { "\x1b]52;c;cGF5bG9hZA==\x1b\\", "\\x1b]52;c;cGF5bG9hZA==\\x1b\\" },
        { "a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f" },
        { "\xc2\x9b"
          "2J",
            "\\xc2\\x9b2J" }, // C1 CSI in UTF-8
        { "caf\xc3\xa9 \xc2\xa9", "caf\xc3\xa9 \xc2\xa9" }, // other UTF-8 stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
}
