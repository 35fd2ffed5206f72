// What the program takes from its command line, before any window exists.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TCommandLine Parse(std::vector<const char*> args)
{
    // The parser takes arguments laid out as main gets them, with the program's name first, so the
    // rows below leave it out and an empty row still passes a count of one.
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
        std::string watermark, picture, problem;
    };
    // A .wmk name becomes the watermark whether it stands first or second, and another name
    // becomes the picture; an image serves as the watermark only through --watermark or -w. The
    // first option that settles the outcome wins: "-V --bogus" is Version, while "--bogus --help"
    // is BadUsage. Names read before that point stay in the result, as photo.jpg does in front of
    // --help.
    const Case cases[] = {
        { {}, A::Run, "", "", "" },
        { { "logo.wmk", "photo.jpg" }, A::Run, "logo.wmk", "photo.jpg", "" },
        { { "photo.jpg", "logo.wmk" }, A::Run, "logo.wmk", "photo.jpg", "" },
        { { "--watermark", "logo.png", "photo.jpg" }, A::Run, "logo.png", "photo.jpg", "" },
        { { "photo.jpg", "-w", "logo.wmk" }, A::Run, "logo.wmk", "photo.jpg", "" },
        { { "--watermark=logo.gif" }, A::Run, "logo.gif", "", "" },
        // "-" is a name; after "--" everything is a name, "--help" too.
        { { "--", "--help" }, A::Run, "", "--help", "" },
        { { "photo.jpg", "--help" }, A::Help, "", "photo.jpg", "" },
        { { "-V", "--bogus" }, A::Version, "", "", "" },
        { { "--bogus", "--help" }, A::BadUsage, "", "", "unknown option '--bogus'" },
        { { "-x" }, A::BadUsage, "", "", "unknown option '-x'" },
        { { "--watermark" }, A::BadUsage, "", "", "option '--watermark' needs a file" },
        // Two pictures, as a newcomer guesses "logo photo": said, not guessed.
        { { "logo.png", "photo.jpg" }, A::BadUsage, "", "logo.png",
            "more than one picture: 'logo.png' and 'photo.jpg' (a watermark picture goes with --watermark)" },
        { { "a.wmk", "-w", "logo.png" }, A::BadUsage, "a.wmk", "",
            "more than one watermark: 'a.wmk' and 'logo.png'" },
        { { "--round-trip" }, A::RoundTrip, "", "", "" },
        { { "--", "--round-trip" }, A::Run, "", "--round-trip", "" },
    };
    for (const Case& c : cases) {
        const TCommandLine line = Parse(c.args);
        // The number of arguments is printed to help find the failing row; several rows share a
        // count, so read it together with the values shown.
        EXPECT_EQ(line.Action, c.action) << c.args.size();
        EXPECT_EQ(line.Watermark, c.watermark);
        EXPECT_EQ(line.Picture, c.picture);
        EXPECT_EQ(line.Problem, c.problem);
    }
}
