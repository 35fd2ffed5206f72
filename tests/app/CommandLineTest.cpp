// What the program takes from its command line, before any window exists.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TCommandLine Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "vellumstamper");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

} // namespace

TEST(CommandLine, FilesOptionsAndTheEndOfOptions)
{
    using A = TCommandLine::TAction;
    struct Case {
        std::vector<const char*> args;
        A action;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        { {}, A::Run, {} },
        { { "logo.wmk", "photo.jpg" }, A::Run, { "logo.wmk", "photo.jpg" } },
        // "-" is a name; after "--" everything is a name, "--help" too.
        { { "-", "--", "-draft-.png", "--help" }, A::Run, { "-", "-draft-.png", "--help" } },
        { { "photo.jpg", "--help" }, A::Help, { "photo.jpg" } },
        { { "-V", "--bogus" }, A::Version, {} },
        { { "--bogus", "--help" }, A::BadUsage, {} },
        { { "-x" }, A::BadUsage, {} },
        { { "--round-trip" }, A::RoundTrip, {} },
        { { "--", "--round-trip" }, A::Run, { "--round-trip" } },
    };
    for (const Case& c : cases) {
        const TCommandLine line = Parse(c.args);
        EXPECT_EQ(line.Action, c.action) << c.args.size();
        EXPECT_EQ(line.Files, c.files);
    }
    EXPECT_EQ(Parse({ "--bogus" }).Problem, "unknown option '--bogus'");
}
