// The command line of vellumstamp: subcommands and their options (CLI11),
// then the platform set-up the readers need, then the subcommand.
#include "cli/Commands.h"
#include "cli/OutputFile.h"
#include "cli/Settings.h"
#include "platform/imageformats/Registry.h"

#include <CLI/CLI.hpp>
#include <QGuiApplication>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace
{

// Every picture passes through several buffers of its full size (tens of
// megabytes for a photo). Left to itself, malloc maps each one fresh from
// the system and returns it at once, and the page faults of filling new
// pages then cost more than decoding. Kept in the heap, the blocks of one
// file are reused for the next. One arena for all threads: the other
// arenas give whole heaps back to the system as soon as they are free, and
// a few large allocations per file do not contend for its lock.
void KeepLargeBlocks()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Readers that draw text (metafiles) need Qt's font machinery, which needs
// a GUI application object; the offscreen platform gives one without a
// display. Everything registers here, once, before any thread starts.
class TPlatformSetup
{
public:
    TPlatformSetup()
    {
        KeepLargeBlocks(); // before any thread has an arena of its own
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's notes about the session (no runtime folder, fonts) are no
        // business of a script; only its real errors are shown.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "vellumstamp: %s\n", text.toLocal8Bit().constData());
        });
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
        RegisterImageFormats();
        CaptureUmask();
    }

private:
    int argc_ = 1;
    char name_[12] = "vellumstamp";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QGuiApplication> application_;
};

// A validator from a test of the value; `what` says what the value must be.
CLI::Validator Checked(std::function<bool(const std::string&)> ok, const std::string& what)
{
    return CLI::Validator([ok = std::move(ok), what](
                              std::string& value) { return ok(value) ? std::string() : value + ": " + what; },
        "");
}

// The help shows each option's words in its type name; the validator need not repeat them.
CLI::Validator Quiet(CLI::Validator validator)
{
    return validator.description("");
}

std::vector<std::string> Names(const char* const* names, size_t count)
{
    return { names, names + count };
}

void AddQuality(CLI::App* command, int& quality)
{
    command->add_option("-q,--quality", quality, "JPEG quality, 1 to 100")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1, 100)))
        ->capture_default_str();
}

void AddInputOutput(CLI::App* command, TConvertArgs& args)
{
    command->add_option("INPUT", args.Input, "Picture to read (any of the forty readable types)")->required();
    command->add_option("OUTPUT", args.Output, "File to write; .png, .jpg, .bmp or .tif chooses the type")
        ->required();
    command->add_flag("-f,--force", args.Force, "Replace OUTPUT when it exists");
    AddQuality(command, args.Quality);
}

const char* const kFilterNames[7]
    = { "box", "triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell" };

} // namespace

int RunVellumstamp(int argc, char** argv)
{
    CLI::App app { "Stamps the Vellumstamper watermark into pictures, many at once, from scripts.",
        "vellumstamp" };
    app.set_version_flag("--version", std::string("vellumstamp ") + VS_VERSION);
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("vellumstamp: ") + e.what() + "\nRun with --help for more information.\n";
    });
    app.footer("Exit status: 0 success, 1 when some input failed, 2 on bad usage.\n"
               "Run 'vellumstamp COMMAND --help' for the options of a command.");

    // stamp ------------------------------------------------------------------
    TStampArgs stampArgs;
    std::string position, transparency, cross;
    int margin = 0, merge = 0;
    CLI::App* stamp = app.add_subcommand("stamp", "Stamp the watermark into pictures");
    stamp->add_option("INPUT", stampArgs.Inputs, "Pictures to stamp")->required();
    CLI::Option* output = stamp
                              ->add_option("-o,--output", stampArgs.OutputDir,
                                  "Folder for the stamped pictures (created when missing)")
                              ->type_name("DIR");
    CLI::Option* inPlace = stamp->add_flag(
        "--in-place", stampArgs.InPlace, "Replace each input by its stamped picture (atomically)");
    output->excludes(inPlace);
    stamp->add_flag("-f,--force", stampArgs.Force, "Replace output files that exist");
    CLI::Option* format
        = stamp
              ->add_option("--format", stampArgs.Format,
                  "Type of the output files (default: the input's own type where it can be written, else "
                  "png)")
              ->check(Quiet(CLI::IsMember({ "png", "jpg", "jpeg", "bmp", "tif", "tiff" }, CLI::ignore_case)))
              ->type_name("png|jpg|bmp|tif");
    format->excludes(inPlace);
    AddQuality(stamp, stampArgs.Quality);
    stamp
        ->add_option("-w,--watermark", stampArgs.WatermarkFile,
            "Watermark file (.wmk) or image (default: the desktop program's opening watermark)")
        ->type_name("FILE");
    stamp
        ->add_option("--options", stampArgs.OptionsFile,
            "Options file to read (default: the desktop program's options file)")
        ->type_name("FILE.ini");
    CLI::Option* positionOpt = stamp->add_option("--position", position, "Where the watermark goes")
                                   ->check(Quiet(CLI::IsMember(Names(kPositionNames, 6), CLI::ignore_case)))
                                   ->type_name("current|top-left|top-right|bottom-left|bottom-right|centre");
    CLI::Option* marginOpt
        = stamp->add_option("--margin", margin, "Distance from the picture's edges, in pixels")
              ->check(Quiet(CLI::Range(0, 65535)))
              ->type_name("N");
    CLI::Option* mergeOpt
        = stamp->add_option("--merge", merge, "Weight of the watermark, in tenths (1 to 10)")
              ->type_name("N")
              ->check(Quiet(CLI::Range(1, 10)));
    CLI::Option* transparencyOpt
        = stamp->add_option("--transparency", transparency, "Colour of the watermark left out")
              ->check(Checked([](const std::string& v) { return ParseTransparency(v).has_value(); },
                  "must be none, auto or a colour RRGGBB"))
              ->type_name("none|auto|RRGGBB");
    CLI::Option* crossOpt = stamp->add_option("--cross", cross, "Grey lines across the whole picture")
                                ->check(Quiet(CLI::IsMember(Names(kCrossNames, 4), CLI::ignore_case)))
                                ->type_name("none|diagonal|vertical|both");
    stamp
        ->add_option(
            "-j,--jobs", stampArgs.Jobs, "Pictures stamped at the same time (default: one per processor)")
        ->check(Quiet(CLI::Range(1, 1024)))
        ->type_name("N");
    bool noProgress = false;
    stamp->add_flag("--no-progress", noProgress, "No progress line, even on a terminal");
    stamp->footer(
        "Example:\n  vellumstamp stamp -o stamped --position bottom-right --margin 20 photos/*.jpg");

    // convert, resize, turn -----------------------------------------------------
    TConvertArgs convertArgs;
    CLI::App* convert = app.add_subcommand(
        "convert", "Read any picture the desktop program loads; write PNG, JPEG, BMP or TIFF");
    AddInputOutput(convert, convertArgs);

    TResizeArgs resizeArgs;
    std::string size;
    CLI::App* resize
        = app.add_subcommand("resize", "Resample a picture to a new size with one of the seven filters");
    resize->add_option("--filter", resizeArgs.Filter, "Resampling filter")
        ->required()
        ->check(Quiet(CLI::IsMember(Names(kFilterNames, 7), CLI::ignore_case)))
        ->type_name("box|triangle|hermite|bell|bspline|lanczos3|mitchell");
    resize->add_option("--size", size, "New width and height in pixels")
        ->required()
        ->check(
            Checked([](const std::string& v) { return ParseSize(v).has_value(); }, "must be WIDTHxHEIGHT"))
        ->type_name("WxH");
    AddInputOutput(resize, resizeArgs);

    TTurnArgs turnArgs;
    std::string direction;
    CLI::App* turn = app.add_subcommand("turn", "Turn a picture a quarter to the left or to the right");
    turn->add_option("DIRECTION", direction, "left (counter-clockwise) or right (clockwise)")
        ->required()
        ->check(Quiet(CLI::IsMember({ "left", "right" }, CLI::ignore_case)))
        ->type_name("left|right");
    AddInputOutput(turn, turnArgs);

    // wmk -----------------------------------------------------------------------
    CLI::App* wmk = app.add_subcommand("wmk", "Watermark files (.wmk) of the desktop program");
    wmk->require_subcommand(1);
    std::string showFile;
    CLI::App* show = wmk->add_subcommand("show", "List a watermark file's entries in order");
    show->add_option("FILE", showFile, "Watermark file")->required();

    std::string pictureFile;
    TConvertArgs pictureArgs;
    CLI::App* picture = wmk->add_subcommand("picture", "Write a watermark file's picture to an image file");
    picture->add_option("FILE", pictureFile, "Watermark file")->required();
    picture
        ->add_option("OUTPUT", pictureArgs.Output, "File to write; .png, .jpg, .bmp or .tif chooses the type")
        ->required();
    picture->add_flag("-f,--force", pictureArgs.Force, "Replace OUTPUT when it exists");
    AddQuality(picture, pictureArgs.Quality);

    TWmkMakeArgs makeArgs;
    int left = 0, top = 0, width = 0, height = 0;
    CLI::App* make = wmk->add_subcommand("make", "Write a watermark file the desktop program loads");
    make->add_option("--picture", makeArgs.Picture, "The watermark picture (any readable type)")
        ->required()
        ->type_name("IMAGE");
    CLI::Option* leftOpt = make->add_option("--left", left, "Panel's left edge (default 0)")->type_name("N");
    CLI::Option* topOpt = make->add_option("--top", top, "Panel's top edge (default 0)")->type_name("N");
    CLI::Option* widthOpt = make->add_option("--width", width, "Panel's width (default: the picture's)")
                                ->type_name("N")
                                ->check(Quiet(CLI::Range(1, 65535)));
    CLI::Option* heightOpt = make->add_option("--height", height, "Panel's height (default: the picture's)")
                                 ->type_name("N")
                                 ->check(Quiet(CLI::Range(1, 65535)));
    make->add_option("--style", makeArgs.Style, "How the panel draws the picture")
        ->check(Quiet(CLI::IsMember(
            { "centre", "center", "tile", "stretch", "normal", "proportional", "offset" }, CLI::ignore_case)))
        ->capture_default_str()
        ->type_name("centre|tile|stretch|normal|proportional|offset");
    make->add_option("--frame-color", makeArgs.FrameColor, "Colour of the panel's frame: RRGGBB or a name")
        ->capture_default_str()
        ->type_name("COLOUR");
    make->add_option("OUTPUT", makeArgs.Output, "Watermark file to write (.wmk added when no extension)")
        ->required();
    make->add_flag("-f,--force", makeArgs.Force, "Replace OUTPUT when it exists");

    try {
        app.parse(argc, argv);
        if (*stamp && !*output && !*inPlace)
            throw CLI::ValidationError("stamp", "give an output folder with -o DIR, or --in-place");
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    }

    TPlatformSetup platform;
    if (*stamp) {
        if (*positionOpt)
            stampArgs.Position = position;
        if (*marginOpt)
            stampArgs.Margin = margin;
        if (*mergeOpt)
            stampArgs.Merge = merge;
        if (*transparencyOpt)
            stampArgs.Transparency = transparency;
        if (*crossOpt)
            stampArgs.Cross = cross;
        stampArgs.Progress = !noProgress;
        return RunStamp(stampArgs);
    }
    if (*convert)
        return RunConvert(convertArgs);
    if (*resize) {
        const auto wh = *ParseSize(size);
        resizeArgs.Width = wh.first;
        resizeArgs.Height = wh.second;
        return RunResize(resizeArgs);
    }
    if (*turn) {
        turnArgs.Left = direction == "left";
        return RunTurn(turnArgs);
    }
    if (*show)
        return RunWmkShow(showFile);
    if (*picture)
        return RunWmkPicture(pictureFile, pictureArgs);
    if (*make) {
        if (*leftOpt)
            makeArgs.Left = left;
        if (*topOpt)
            makeArgs.Top = top;
        if (*widthOpt)
            makeArgs.Width = width;
        if (*heightOpt)
            makeArgs.Height = height;
        return RunWmkMake(makeArgs);
    }
    return kExitUsage;
}
