// The command line of vellumstamp: subcommands and their options (CLI11),
// then the platform set-up the readers need, then the subcommand.
#include "cli/Commands.h"
#include "cli/Naming.h"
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

std::vector<std::string> Positions()
{
    std::vector<std::string> words = Names(kPositionNames, 6);
    words.insert(words.end(), { "center", "tile" });
    return words;
}

void AddQuality(CLI::App* command, int& quality, bool& lossless)
{
    command->add_option("-q,--quality", quality, "JPEG, WebP, AVIF and JPEG XL quality, 1 to 100")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1, 100)))
        ->capture_default_str();
    command->add_flag(
        "--lossless", lossless, "Write WebP, AVIF and JPEG XL without loss (the quality is then unused)");
}

void AddInputOutput(CLI::App* command, TConvertArgs& args)
{
    command->add_option("INPUT", args.Input, "Picture to read (any of the forty readable types)")->required();
    command
        ->add_option("OUTPUT", args.Output,
            "File to write; .png, .jpg, .bmp, .tif, .webp, .avif or .jxl chooses the type")
        ->required();
    command->add_flag("-f,--force", args.Force, "Replace OUTPUT when it exists");
    AddQuality(command, args.Quality, args.Lossless);
}

std::string Alternatives(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : "|") + w;
    return out;
}

CLI::Option* AddFilter(CLI::App* command, std::string& filter, const char* what)
{
    return command->add_option("--filter", filter, what)
        ->check(Quiet(CLI::IsMember(FilterWords(), CLI::ignore_case)))
        ->type_name(Alternatives(FilterWords()));
}

CLI::Validator Colour()
{
    return Checked(
        [](const std::string& v) { return ParseHexColour(v).has_value(); }, "must be a colour RRGGBB");
}

// The text mark's options of one command.
struct TTextOptions {
    TTextArgs Args;
    std::string Outline;
    CLI::Option* Text = nullptr;

    // The text mark asked for, if any.
    std::optional<TTextArgs> Given() const
    {
        if (!*Text)
            return std::nullopt;
        TTextArgs given = Args;
        if (!Outline.empty())
            given.Outline = Outline;
        return given;
    }
};

void AddTextOptions(CLI::App* command, TTextOptions& options)
{
    TTextArgs& args = options.Args;
    options.Text
        = command->add_option("--text", args.Text, "Text to draw as the mark, with alpha (no display needed)")
              ->type_name("TEXT");
    command->add_option("--font", args.Font, "Font family of --text")
        ->capture_default_str()
        ->type_name("FAMILY");
    command->add_option("--size", args.Size, "Size of --text in points at 72 dpi (one point, one pixel)")
        ->check(Quiet(CLI::Range(1, 4000)))
        ->capture_default_str()
        ->type_name("PT");
    command->add_option("--color,--colour", args.Colour, "Colour of --text")
        ->check(Colour())
        ->capture_default_str()
        ->type_name("RRGGBB");
    command->add_option("--outline", options.Outline, "Colour of an outline round --text (default: none)")
        ->check(Colour())
        ->type_name("RRGGBB");
}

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
    std::string position, transparency, cross, margin;
    int merge = 0;
    CLI::App* stamp = app.add_subcommand("stamp", "Stamp the watermark into pictures");
    stamp
        ->add_option("INPUT", stampArgs.Inputs,
            "Pictures, folders of pictures, or - for one picture on standard input")
        ->required();
    stamp->add_flag("-r,--recursive", stampArgs.Recursive, "Read the folders' sub-folders too");
    CLI::Option* output = stamp
                              ->add_option("-o,--output", stampArgs.OutputDir,
                                  "Folder for the stamped pictures (created when missing; sub-folders of "
                                  "input folders are made again under it), or - for standard output; with "
                                  "one picture, a name ending in .png, .jpg, .bmp, .tif, .webp, .avif or "
                                  ".jxl that is no folder "
                                  "is the output file")
                              ->type_name("DIR|FILE");
    CLI::Option* inPlace = stamp->add_flag(
        "--in-place", stampArgs.InPlace, "Replace each input by its stamped picture (atomically)");
    output->excludes(inPlace);
    stamp
        ->add_flag("--follow-links", stampArgs.FollowLinks,
            "With --in-place, stamp the file an input's symbolic link points to (refused otherwise)")
        ->needs(inPlace);
    CLI::Option* force = stamp->add_flag("-f,--force", stampArgs.Force, "Replace output files that exist");
    stamp->add_flag("--skip-existing", stampArgs.SkipExisting, "Pass over inputs whose output file exists")
        ->excludes(force);
    CLI::Option* name
        = stamp
              ->add_option("--name", stampArgs.NameTemplate,
                  "Output file name: {stem} the input's name without extension, {ext} the output type's "
                  "extension, {n} the input's number from 1")
              ->check(Checked([](const std::string& v) { return CheckNameTemplate(v).empty(); },
                  "not a name template; use {stem}, {ext} and {n}"))
              ->capture_default_str()
              ->type_name("TEMPLATE");
    name->excludes(inPlace);
    stamp->add_flag("-n,--dry-run", stampArgs.DryRun,
        "Print each input's output name, the mark's size and place; write nothing");
    CLI::Option* format
        = stamp
              ->add_option("--format", stampArgs.Format,
                  "Type of the output files (default: the input's own type where it can be written, else "
                  "png)")
              ->check(Quiet(CLI::IsMember(
                  { "png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "avif", "jxl" }, CLI::ignore_case)))
              ->type_name("png|jpg|bmp|tif|webp|avif|jxl");
    format->excludes(inPlace);
    AddQuality(stamp, stampArgs.Quality, stampArgs.Lossless);
    stamp->add_flag("--accept-damaged", stampArgs.AcceptDamaged,
        "Stamp a JPEG whose data ends early or is corrupt as it reads, with a warning, instead of refusing "
        "it");
    stamp->add_flag("--strip", stampArgs.Strip,
        "Write no metadata (EXIF, IPTC, XMP, colour profile, resolution, text); kept by default");
    CLI::Option* watermarkOpt
        = stamp
              ->add_option("-w,--watermark", stampArgs.WatermarkFile,
                  "Watermark file (.wmk) or image (default: the desktop program's opening watermark)")
              ->type_name("FILE");
    TTextOptions stampText;
    AddTextOptions(stamp, stampText);
    stampText.Text->excludes(watermarkOpt);
    stamp
        ->add_option("--options", stampArgs.OptionsFile,
            "Options file to read (default: the desktop program's options file)")
        ->type_name("FILE.ini");
    CLI::Option* positionOpt
        = stamp->add_option("--position", position, "Where the watermark goes")
              ->check(Quiet(CLI::IsMember(Positions(), CLI::ignore_case)))
              ->type_name("current|top-left|top-right|bottom-left|bottom-right|centre|tile");
    CLI::Option* marginOpt
        = stamp
              ->add_option("--margin", margin,
                  "Distance from the picture's edges: N pixels, or N% of its shorter side")
              ->check(Checked([](const std::string& v) { return ParseMargin(v).has_value(); },
                  "must be pixels (0 to 65535) or a percentage (0% to 50%)"))
              ->type_name("N|N%");
    double scale = 0;
    CLI::Option* scaleOpt = stamp
                                ->add_option("--scale", scale,
                                    "Make the mark's width P% of the picture's width, keeping its shape")
                                ->check(Quiet(CLI::Range(0.01, 100.0)))
                                ->type_name("P");
    std::string filter;
    CLI::Option* filterOpt
        = AddFilter(stamp, filter, "Filter for resizing the mark (default: the options file's)");
    bool noFit = false;
    stamp->add_flag(
        "--no-fit", noFit, "Refuse a picture the mark does not fit, instead of shrinking the mark");
    int spacing = 0;
    CLI::Option* spacingOpt
        = stamp
              ->add_option("--spacing", spacing,
                  "With --position tile: pixels between tiles (default: the mark's height)")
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
        "Examples:\n"
        "  vellumstamp stamp -o stamped --position bottom-right --margin 2% --scale 20 photos/\n"
        "  vellumstamp stamp -o stamped -r --name '{stem}-wm.{ext}' --skip-existing photos/\n"
        "  vellumstamp stamp --text '(c) 2026 Name' --position tile --spacing 40 -o - - < a.png > b.png");

    // convert, resize, turn -----------------------------------------------------
    TConvertArgs convertArgs;
    CLI::App* convert = app.add_subcommand(
        "convert", "Read any picture the desktop program loads; write PNG, JPEG, BMP or TIFF");
    AddInputOutput(convert, convertArgs);

    TResizeArgs resizeArgs;
    std::string size;
    CLI::App* resize
        = app.add_subcommand("resize", "Resample a picture to a new size with one of the seven filters");
    AddFilter(resize, resizeArgs.Filter, "Resampling filter")->required();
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
        ->add_option("OUTPUT", pictureArgs.Output,
            "File to write; .png, .jpg, .bmp, .tif, .webp, .avif or .jxl chooses the type")
        ->required();
    picture->add_flag("-f,--force", pictureArgs.Force, "Replace OUTPUT when it exists");
    AddQuality(picture, pictureArgs.Quality, pictureArgs.Lossless);

    TWmkMakeArgs makeArgs;
    int left = 0, top = 0, width = 0, height = 0;
    CLI::App* make = wmk->add_subcommand("make", "Write a watermark file the desktop program loads");
    CLI::Option* makePicture
        = make->add_option("--picture", makeArgs.Picture, "The watermark picture (any readable type)")
              ->type_name("IMAGE");
    TTextOptions makeText;
    AddTextOptions(make, makeText);
    makeText.Text->excludes(makePicture);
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
    make->add_option("OUTPUT", makeArgs.Output,
            "Watermark file to write (.wmk added when no extension); with --text also a .png (with alpha), "
            ".jpg, .bmp or .tif")
        ->required();
    make->add_flag("-f,--force", makeArgs.Force, "Replace OUTPUT when it exists");

    try {
        app.parse(argc, argv);
        if (*stamp && !*output && !*inPlace)
            throw CLI::ValidationError("stamp", "give an output folder with -o DIR, or --in-place");
        if (*make && !*makePicture && !*makeText.Text)
            throw CLI::ValidationError("wmk make", "give the watermark's --picture IMAGE or its --text");
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    }

    TPlatformSetup platform;
    if (*stamp) {
        // A JPEG is re-encoded whole only when a quality is asked for.
        stampArgs.Recompress = stamp->count("--quality") > 0;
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
        if (*scaleOpt)
            stampArgs.Scale = scale;
        if (*filterOpt)
            stampArgs.Filter = filter;
        if (*spacingOpt)
            stampArgs.Spacing = spacing;
        stampArgs.Fit = !noFit;
        stampArgs.Text = stampText.Given();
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
        makeArgs.Text = makeText.Given();
        return RunWmkMake(makeArgs);
    }
    return kExitUsage;
}
