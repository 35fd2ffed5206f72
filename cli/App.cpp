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
    // With a limit of zero, a request of many megabytes is asked of the heap as well, not of a
    // mapping of its own.
    mallopt(M_MMAP_MAX, 0);
    // Free memory at the top of the heap goes back to the system only once it exceeds 1 GiB (1 <<
    // 30 bytes).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Readers that draw text (metafiles) need Qt's font machinery, which needs
// a GUI application object; the offscreen platform gives one without a
// display. Everything registers here, once, before any thread starts.
class TPlatformSetup
{
public:
    // The order counts: malloc is tuned first, the platform name and the message handler are in
    // place before the application object that uses them, and the formats are registered once that
    // object exists.
    TPlatformSetup()
    {
        KeepLargeBlocks(); // before any thread has an arena of its own
        // Replaces any value from the caller's environment. Qt picks its platform plugin while the
        // application object is built, so setting this later would have no effect.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's notes about the session (no runtime folder, fonts) are no
        // business of a script; only its real errors are shown.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Debug, info and warning messages are dropped. After a fatal message Qt ends the
            // program once the handler returns, so this line is the last word on the reason.
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "vellumstamp: %s\n", text.toLocal8Bit().constData());
        });
        // Qt keeps a reference to the argument count and the argument pointers for as long as the
        // application lives, which is why they are members here and not locals.
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
        RegisterImageFormats();
        CaptureUmask();
    }

private:
    // One argument, the program's name: the user's own options never reach Qt, which would
    // otherwise look among them for its own.
    int argc_ = 1;
    // Eleven letters and the closing zero fill the twelve bytes exactly; a longer name needs a
    // larger array.
    char name_[12] = "vellumstamp";
    char* argv_[2] = { name_, nullptr };
    // Declared last, so it is destroyed first, while the argument members above are still valid.
    std::unique_ptr<QGuiApplication> application_;
};

// A validator from a test of the value; `what` says what the value must be.
CLI::Validator Checked(std::function<bool(const std::string&)> ok, const std::string& what)
{
    // CLI11 takes an empty string as success and any other text as the error. If `ok` refuses
    // "red" for a colour, the user reads "red: must be a colour RRGGBB". The value is only read
    // here, never rewritten.
    return CLI::Validator([ok = std::move(ok), what](
                              std::string& value) { return ok(value) ? std::string() : value + ": " + what; },
        "");
}

// The help shows each option's words in its type name; the validator need not repeat them.
CLI::Validator Quiet(CLI::Validator validator)
{
    return validator.description("");
}

// Copies a C array of `count` names into strings; the caller must give a count no larger than the
// array.
std::vector<std::string> Names(const char* const* names, size_t count)
{
    return { names, names + count };
}

std::vector<std::string> Positions()
{
    // Eight words are accepted: the six named positions, the second spelling "center", and "tile".
    // The help text of --position lists seven, without that second spelling.
    std::vector<std::string> words = Names(kPositionNames, 6);
    words.insert(words.end(), { "center", "tile" });
    return words;
}

// CLI11 keeps references to `quality` and `lossless` and fills them during the parse, so both must
// stay where they are until then. The default shown in the help is the value `quality` holds at
// this call.
void AddQuality(CLI::App* command, int& quality, bool& lossless)
{
    command->add_option("-q,--quality", quality, "JPEG, WebP, AVIF and JPEG XL quality, 1 to 100")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1, 100)))
        ->capture_default_str();
    command->add_flag(
        "--lossless", lossless, "Write WebP, AVIF and JPEG XL without loss (the quality is then unused)");
}

// Takes the resize and turn arguments too, as the TConvertArgs they extend. Positional arguments
// are matched in the order they are added, so a command with a positional of its own adds it
// before calling this.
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

// Joins the words with bars for the help: "a", "b", "c" become "a|b|c", and an empty list gives an
// empty string.
std::string Alternatives(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : "|") + w;
    return out;
}

// The check and the help both draw on FilterWords(), so they cannot disagree. The option is
// returned because resize makes it required, while stamp later asks whether it was given.
CLI::Option* AddFilter(CLI::App* command, std::string& filter, const char* what)
{
    return command->add_option("--filter", filter, what)
        ->check(Quiet(CLI::IsMember(FilterWords(), CLI::ignore_case)))
        ->type_name(Alternatives(FilterWords()));
}

// TextStyle() takes the result of the same ParseHexColour() without testing it, and this check is
// what makes that valid for typed values. Defaults do not pass through checks, so a default colour
// has to parse by itself.
CLI::Validator Colour()
{
    return Checked(
        [](const std::string& v) { return ParseHexColour(v).has_value(); }, "must be a colour RRGGBB");
}

// The text mark's options of one command.
struct TTextOptions {
    TTextArgs Args;
    // Empty while --outline is not given; Given() turns that into an unset optional.
    std::string Outline;
    // Owned by the CLI11 command. Null until AddTextOptions() has run, so Given() must not be
    // called before that.
    CLI::Option* Text = nullptr;

    // The text mark asked for, if any.
    std::optional<TTextArgs> Given() const
    {
        // An option tests true when it stood on the command line. So --text alone decides: --font
        // or --size without it yields no mark.
        if (!*Text)
            return std::nullopt;
        // A copy, so that the parsed options stay as they were read.
        TTextArgs given = Args;
        if (!Outline.empty())
            given.Outline = Outline;
        return given;
    }
};

// `options` is bound by reference: it has to outlive the parse and must not be moved after this
// call.
void AddTextOptions(CLI::App* command, TTextOptions& options)
{
    TTextArgs& args = options.Args;
    // Kept so that callers can make --text exclude their picture option and can tell whether
    // either was given.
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
    // Two spellings of one option; both fill the same field.
    command->add_option("--color,--colour", args.Colour, "Colour of --text")
        ->check(Colour())
        ->capture_default_str()
        ->type_name("RRGGBB");
    command->add_option("--outline", options.Outline, "Colour of an outline round --text (default: none)")
        ->check(Colour())
        ->type_name("RRGGBB");
}

// stamp: its options, kept until the command line is read, then its arguments.
class TStampCommand
{
public:
    // Binds the options to members of this object, so it runs before the parse and the object
    // stays in place afterwards. Rules between options are declared here where CLI11 can express
    // them; Check() covers the one it is not told about.
    void Add(CLI::App& app)
    {
        // The returned pointer is borrowed: `app` owns the subcommand and its options.
        command_ = app.add_subcommand("stamp", "Stamp the watermark into pictures");
        command_
            ->add_option("INPUT", args_.Inputs,
                "Pictures, folders of pictures, or - for one picture on standard input")
            ->required();
        command_->add_flag("-r,--recursive", args_.Recursive, "Read the folders' sub-folders too");
        // Optional for CLI11, since --in-place can stand in for it; Check() demands one of the
        // two.
        output_ = command_
                      ->add_option("-o,--output", args_.OutputDir,
                          "Folder for the stamped pictures (created when missing; sub-folders of "
                          "input folders are made again under it), or - for standard output; with "
                          "one picture, a name ending in .png, .jpg, .bmp, .tif, .webp, .avif or "
                          ".jxl that is no folder "
                          "is the output file")
                      ->type_name("DIR|FILE");
        inPlace_ = command_->add_flag(
            "--in-place", args_.InPlace, "Replace each input by its stamped picture (atomically)");
        // An exclusion works both ways, so giving -o together with --in-place ends the parse with
        // an error, in whichever order they come.
        output_->excludes(inPlace_);
        command_
            ->add_flag("--follow-links", args_.FollowLinks,
                "With --in-place, stamp the file an input's symbolic link points to (refused otherwise)")
            ->needs(inPlace_);
        // Needed as a variable just for the next option: replacing an existing output and passing
        // over it are opposite answers to the same case.
        CLI::Option* force = command_->add_flag("-f,--force", args_.Force, "Replace output files that exist");
        command_->add_flag("--skip-existing", args_.SkipExisting, "Pass over inputs whose output file exists")
            ->excludes(force);
        // CheckNameTemplate() returns an empty text for a good template, which the check turns
        // into true. By the help's rules, '{stem}-wm.{ext}' makes a-wm.png of a.jpg when the
        // output type is png.
        CLI::Option* name
            = command_
                  ->add_option("--name", args_.NameTemplate,
                      "Output file name: {stem} the input's name without extension, {ext} the output type's "
                      "extension, {n} the input's number from 1")
                  ->check(Checked([](const std::string& v) { return CheckNameTemplate(v).empty(); },
                      "not a name template; use {stem}, {ext} and {n}"))
                  ->capture_default_str()
                  ->type_name("TEMPLATE");
        // In place, the output name is the input's own, so a template has nothing to decide.
        name->excludes(inPlace_);
        command_->add_flag("-n,--dry-run", args_.DryRun,
            "Print each input's output name, the mark's size and place; write nothing");
        CLI::Option* format
            = command_
                  ->add_option("--format", args_.Format,
                      "Type of the output files (default: the input's own type where it can be written, else "
                      "png)")
                  ->check(Quiet(
                      CLI::IsMember({ "png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "avif", "jxl" },
                          CLI::ignore_case)))
                  ->type_name("png|jpg|bmp|tif|webp|avif|jxl");
        // The same holds for the type: an input replaced in place is not given another one.
        format->excludes(inPlace_);
        AddQuality(command_, args_.Quality, args_.Lossless);
        command_->add_flag("--accept-damaged", args_.AcceptDamaged,
            "Stamp a JPEG whose data ends early or is corrupt as it reads, with a warning, instead of "
            "refusing "
            "it");
        command_->add_flag("--strip", args_.Strip,
            "Write no metadata (EXIF, IPTC, XMP, colour profile, resolution, text); kept by default");
        AddMarkOptions();
        AddRunOptions();
    }

    // Has a meaning only after the parse; before it the answer is false.
    bool Chosen() const { return command_->parsed(); }

    // Call it after the parse and inside the same try block: the error it raises is a CLI11 parse
    // error and so ends as bad usage like the others.
    void Check() const
    {
        // The first test lets the command lines of other subcommands pass, since their -o and
        // --in-place are naturally absent. The user reads "vellumstamp: stamp: give an output
        // folder ...".
        if (*command_ && !*output_ && !*inPlace_)
            throw CLI::ValidationError("stamp", "give an output folder with -o DIR, or --in-place");
    }

    // Moves the values from the holding members into the arguments, then runs the command. What
    // counts is whether an option was typed, not its value: asking for the default quality by
    // number still sets Recompress.
    int Run()
    {
        // A JPEG is re-encoded whole only when a quality is asked for.
        args_.Recompress = command_->count("--quality") > 0;
        // Here and in the tests below, an option left out leaves its argument untouched, so
        // RunStamp() can tell "not given" from a value. With --merge 7, Merge becomes 7; without
        // it, the 0 waiting in `merge_` is never passed on.
        if (*positionOpt_)
            args_.Position = position_;
        if (*marginOpt_)
            args_.Margin = margin_;
        if (*mergeOpt_)
            args_.Merge = merge_;
        if (*transparencyOpt_)
            args_.Transparency = transparency_;
        if (*crossOpt_)
            args_.Cross = cross_;
        if (*scaleOpt_)
            args_.Scale = scale_;
        if (*filterOpt_)
            args_.Filter = filter_;
        if (*spacingOpt_)
            args_.Spacing = spacing_;
        // The flags are worded as refusals and the arguments as permissions, so both are turned
        // round: without --no-fit, Fit is true.
        args_.Fit = !noFit_;
        args_.Text = text_.Given();
        args_.Progress = !noProgress_;
        return RunStamp(args_);
    }

private:
    // The watermark and how it is placed.
    void AddMarkOptions()
    {
        // A local is enough, since the option is needed only for the exclusion below and never
        // asked about afterwards.
        CLI::Option* watermarkOpt
            = command_
                  ->add_option("-w,--watermark", args_.WatermarkFile,
                      "Watermark file (.wmk) or image (default: the desktop program's opening watermark)")
                  ->type_name("FILE");
        // Must come before the exclusion, because it is what sets `text_.Text`.
        AddTextOptions(command_, text_);
        text_.Text->excludes(watermarkOpt);
        command_
            ->add_option("--options", args_.OptionsFile,
                "Options file to read (default: the desktop program's options file)")
            ->type_name("FILE.ini");
        positionOpt_ = command_->add_option("--position", position_, "Where the watermark goes")
                           ->check(Quiet(CLI::IsMember(Positions(), CLI::ignore_case)))
                           ->type_name("current|top-left|top-right|bottom-left|bottom-right|centre|tile");
        // Kept as text because the unit is part of it. By the help's rule, "2%" on a picture of
        // 4000 x 3000 is 2% of the shorter side, so 60 pixels, while "2" is two pixels.
        marginOpt_ = command_
                         ->add_option("--margin", margin_,
                             "Distance from the picture's edges: N pixels, or N% of its shorter side")
                         ->check(Checked([](const std::string& v) { return ParseMargin(v).has_value(); },
                             "must be pixels (0 to 65535) or a percentage (0% to 50%)"))
                         ->type_name("N|N%");
        // By this rule, 20 on a picture 4000 pixels wide asks for a mark 800 pixels wide. The
        // lower bound of 0.01 keeps out zero and negative widths.
        scaleOpt_ = command_
                        ->add_option("--scale", scale_,
                            "Make the mark's width P% of the picture's width, keeping its shape")
                        ->check(Quiet(CLI::Range(0.01, 100.0)))
                        ->type_name("P");
        // Not required here, unlike in resize: the options file supplies the filter when the
        // option is absent.
        filterOpt_
            = AddFilter(command_, filter_, "Filter for resizing the mark (default: the options file's)");
        command_->add_flag(
            "--no-fit", noFit_, "Refuse a picture the mark does not fit, instead of shrinking the mark");
        // Zero is a valid distance, so the value cannot show whether the option was typed; Run()
        // asks the option itself.
        spacingOpt_ = command_
                          ->add_option("--spacing", spacing_,
                              "With --position tile: pixels between tiles (default: the mark's height)")
                          ->check(Quiet(CLI::Range(0, 65535)))
                          ->type_name("N");
        // In tenths: 3 stands for a weight of 0.3 and 10 for the full weight.
        mergeOpt_ = command_->add_option("--merge", merge_, "Weight of the watermark, in tenths (1 to 10)")
                        ->type_name("N")
                        ->check(Quiet(CLI::Range(1, 10)));
        // The words and the colours share one string here; ParseTransparency() tells them apart
        // for the check.
        transparencyOpt_
            = command_->add_option("--transparency", transparency_, "Colour of the watermark left out")
                  ->check(Checked([](const std::string& v) { return ParseTransparency(v).has_value(); },
                      "must be none, auto or a colour RRGGBB"))
                  ->type_name("none|auto|RRGGBB");
        crossOpt_ = command_->add_option("--cross", cross_, "Grey lines across the whole picture")
                        ->check(Quiet(CLI::IsMember(Names(kCrossNames, 4), CLI::ignore_case)))
                        ->type_name("none|diagonal|vertical|both");
    }

    void AddRunOptions()
    {
        // Without this option Jobs keeps its initial value, and the default number is settled
        // outside this class.
        command_
            ->add_option(
                "-j,--jobs", args_.Jobs, "Pictures stamped at the same time (default: one per processor)")
            ->check(Quiet(CLI::Range(1, 1024)))
            ->type_name("N");
        command_->add_flag("--no-progress", noProgress_, "No progress line, even on a terminal");
        command_->footer(
            "Examples:\n"
            "  vellumstamp stamp -o stamped --position bottom-right --margin 2% --scale 20 photos/\n"
            "  vellumstamp stamp -o stamped -r --name '{stem}-wm.{ext}' --skip-existing photos/\n"
            "  vellumstamp stamp --text '(c) 2026 Name' --position tile --spacing 40 -o - - < a.png > b.png");
    }

    // Options without a holding member below write straight into this during the parse.
    TStampArgs args_;
    TTextOptions text_;
    // Holding places for options whose absence matters. Run() copies each one over only when its
    // option was given.
    std::string position_, transparency_, cross_, margin_, filter_;
    // Zero is outside the accepted 1 to 10 and serves only as a defined start value.
    int merge_ = 0;
    int spacing_ = 0;
    double scale_ = 0;
    bool noFit_ = false;
    bool noProgress_ = false;
    // This pointer and the option pointers after it are null until Add() has run and belong to the
    // CLI11 application, which must outlive this object.
    CLI::App* command_ = nullptr;
    CLI::Option* output_ = nullptr;
    CLI::Option* inPlace_ = nullptr;
    CLI::Option* positionOpt_ = nullptr;
    CLI::Option* marginOpt_ = nullptr;
    CLI::Option* scaleOpt_ = nullptr;
    CLI::Option* filterOpt_ = nullptr;
    CLI::Option* spacingOpt_ = nullptr;
    CLI::Option* mergeOpt_ = nullptr;
    CLI::Option* transparencyOpt_ = nullptr;
    CLI::Option* crossOpt_ = nullptr;
};

// convert, resize and turn: one picture in, one out.
class TFileCommands
{
public:
    // The three commands share one pattern: their own options first, then INPUT and OUTPUT from
    // AddInputOutput(), each bound to its own argument structure.
    void Add(CLI::App& app)
    {
        convert_ = app.add_subcommand(
            "convert", "Read any picture the desktop program loads; write PNG, JPEG, BMP or TIFF");
        AddInputOutput(convert_, convertArgs_);

        resize_
            = app.add_subcommand("resize", "Resample a picture to a new size with one of the seven filters");
        AddFilter(resize_, resizeArgs_.Filter, "Resampling filter")->required();
        // Kept as text and parsed twice: here to refuse a bad value during the parse, and again in
        // Run() to get the numbers.
        resize_->add_option("--size", size_, "New width and height in pixels")
            ->required()
            ->check(Checked(
                [](const std::string& v) { return ParseSize(v).has_value(); }, "must be WIDTHxHEIGHT"))
            ->type_name("WxH");
        AddInputOutput(resize_, resizeArgs_);

        turn_ = app.add_subcommand("turn", "Turn a picture a quarter to the left or to the right");
        // Added before INPUT and OUTPUT, so the direction comes first: "turn left a.png b.png".
        turn_->add_option("DIRECTION", direction_, "left (counter-clockwise) or right (clockwise)")
            ->required()
            ->check(Quiet(CLI::IsMember({ "left", "right" }, CLI::ignore_case)))
            ->type_name("left|right");
        AddInputOutput(turn_, turnArgs_);
    }

    // No value means that none of the three commands was chosen, and the caller goes on to the wmk
    // commands. A status of 0 is therefore not the same as no value.
    std::optional<int> Run()
    {
        if (*convert_)
            return RunConvert(convertArgs_);
        if (*resize_) {
            // Dereferenced without a test because --size is required and its check has already
            // parsed the same text. "800x600" gives a width of 800 and a height of 600.
            const auto wh = *ParseSize(size_);
            resizeArgs_.Width = wh.first;
            resizeArgs_.Height = wh.second;
            return RunResize(resizeArgs_);
        }
        if (*turn_) {
            turnArgs_.Left = direction_ == "left";
            return RunTurn(turnArgs_);
        }
        return std::nullopt;
    }

private:
    TConvertArgs convertArgs_;
    TResizeArgs resizeArgs_;
    TTurnArgs turnArgs_;
    std::string size_, direction_;
    CLI::App* convert_ = nullptr;
    CLI::App* resize_ = nullptr;
    CLI::App* turn_ = nullptr;
};

// wmk show, picture and make: the desktop program's watermark files.
class TWmkCommands
{
public:
    // One level deeper than the other commands: show, picture and make hang under wmk, which is
    // not kept because nothing asks about it later.
    void Add(CLI::App& app)
    {
        CLI::App* wmk = app.add_subcommand("wmk", "Watermark files (.wmk) of the desktop program");
        // Exactly one must follow, so a bare "vellumstamp wmk" is bad usage and never reaches
        // Run().
        wmk->require_subcommand(1);
        show_ = wmk->add_subcommand("show", "List a watermark file's entries in order");
        show_->add_option("FILE", showFile_, "Watermark file")->required();

        // The output options go into a TConvertArgs so that the writing code can be shared; its
        // Input stays unused, as the watermark file is held in `pictureFile_`.
        picture_ = wmk->add_subcommand("picture", "Write a watermark file's picture to an image file");
        picture_->add_option("FILE", pictureFile_, "Watermark file")->required();
        picture_
            ->add_option("OUTPUT", pictureArgs_.Output,
                "File to write; .png, .jpg, .bmp, .tif, .webp, .avif or .jxl chooses the type")
            ->required();
        picture_->add_flag("-f,--force", pictureArgs_.Force, "Replace OUTPUT when it exists");
        AddQuality(picture_, pictureArgs_.Quality, pictureArgs_.Lossless);

        make_ = wmk->add_subcommand("make", "Write a watermark file the desktop program loads");
        makePicture_
            = make_->add_option("--picture", makeArgs_.Picture, "The watermark picture (any readable type)")
                  ->type_name("IMAGE");
        AddTextOptions(make_, makeText_);
        // Refuses both sources at once; Check() refuses neither. Between them, make has exactly
        // one source when it runs.
        makeText_.Text->excludes(makePicture_);
        // Unlike the sizes below, the edges have no range check: zero and negative numbers are
        // accepted.
        leftOpt_ = make_->add_option("--left", left_, "Panel's left edge (default 0)")->type_name("N");
        topOpt_ = make_->add_option("--top", top_, "Panel's top edge (default 0)")->type_name("N");
        widthOpt_ = make_->add_option("--width", width_, "Panel's width (default: the picture's)")
                        ->type_name("N")
                        ->check(Quiet(CLI::Range(1, 65535)));
        heightOpt_ = make_->add_option("--height", height_, "Panel's height (default: the picture's)")
                         ->type_name("N")
                         ->check(Quiet(CLI::Range(1, 65535)));
        // These are the style names without their two-letter prefix; RunWmkMake() turns the word
        // into the style.
        make_->add_option("--style", makeArgs_.Style, "How the panel draws the picture")
            ->check(Quiet(
                CLI::IsMember({ "centre", "center", "tile", "stretch", "normal", "proportional", "offset" },
                    CLI::ignore_case)))
            ->capture_default_str()
            ->type_name("centre|tile|stretch|normal|proportional|offset");
        // Not checked during the parse: names are allowed as well as RRGGBB, and RunWmkMake()
        // resolves them and reports an unknown one as bad usage.
        make_
            ->add_option(
                "--frame-color", makeArgs_.FrameColor, "Colour of the panel's frame: RRGGBB or a name")
            ->capture_default_str()
            ->type_name("COLOUR");
        make_
            ->add_option("OUTPUT", makeArgs_.Output,
                "Watermark file to write (.wmk added when no extension); with --text also a .png (with "
                "alpha), "
                ".jpg, .bmp or .tif")
            ->required();
        make_->add_flag("-f,--force", makeArgs_.Force, "Replace OUTPUT when it exists");
    }

    // Applies only when make was chosen; show and picture pass. Call it after the parse, like the
    // check of stamp.
    void Check() const
    {
        if (*make_ && !*makePicture_ && !*makeText_.Text)
            throw CLI::ValidationError("wmk make", "give the watermark's --picture IMAGE or its --text");
    }

    // No value means that no wmk command was chosen.
    std::optional<int> Run()
    {
        if (*show_)
            return RunWmkShow(showFile_);
        if (*picture_)
            return RunWmkPicture(pictureFile_, pictureArgs_);
        if (!*make_)
            return std::nullopt;
        // Only the panel edges and sizes that were typed are passed on. RunWmkMake() fills in the
        // rest: 0 for the edges, the picture's own measurements for the sizes.
        if (*leftOpt_)
            makeArgs_.Left = left_;
        if (*topOpt_)
            makeArgs_.Top = top_;
        if (*widthOpt_)
            makeArgs_.Width = width_;
        if (*heightOpt_)
            makeArgs_.Height = height_;
        makeArgs_.Text = makeText_.Given();
        return RunWmkMake(makeArgs_);
    }

private:
    std::string showFile_, pictureFile_;
    TConvertArgs pictureArgs_;
    TWmkMakeArgs makeArgs_;
    TTextOptions makeText_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    CLI::App* show_ = nullptr;
    CLI::App* picture_ = nullptr;
    CLI::App* make_ = nullptr;
    CLI::Option* makePicture_ = nullptr;
    CLI::Option* leftOpt_ = nullptr;
    CLI::Option* topOpt_ = nullptr;
    CLI::Option* widthOpt_ = nullptr;
    CLI::Option* heightOpt_ = nullptr;
};

} // namespace

// Parses and checks the whole command line before any platform set-up, so --help and usage errors
// never start Qt. The application object is declared before the three command objects because they
// hold pointers into it, and they stay alive because it writes into their members.
int RunVellumstamp(int argc, char** argv)
{
    CLI::App app { "Stamps the Vellumstamper watermark into pictures, many at once, from scripts.",
        "vellumstamp" };
    app.set_version_flag("--version", std::string("vellumstamp ") + VS_VERSION);
    // One command is compulsory, so an empty command line is bad usage.
    app.require_subcommand(1);
    // Gives CLI11's errors the same "vellumstamp: " start as the program's other messages, plus a
    // pointer to the help.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("vellumstamp: ") + e.what() + "\nRun with --help for more information.\n";
    });
    app.footer("Exit status: 0 success, 1 when some input failed, 2 on bad usage.\n"
               "Run 'vellumstamp COMMAND --help' for the options of a command.");

    TStampCommand stamp;
    stamp.Add(app);
    TFileCommands files;
    files.Add(app);
    TWmkCommands wmk;
    wmk.Add(app);
    // The two Check() calls stand inside the block so that their errors take the same way out as
    // CLI11's own.
    try {
        app.parse(argc, argv);
        stamp.Check();
        wmk.Check();
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as exceptions too; exit() prints their text and returns
        // 0. CLI11's other codes, such as 105 for a failed check, are all folded into the one
        // usage status.
        return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    }

    // Must live until the command has returned, because readers may draw text through Qt while it
    // runs.
    TPlatformSetup platform;
    if (stamp.Chosen())
        return stamp.Run();
    if (const std::optional<int> status = files.Run())
        return *status;
    // The parse has made sure that a command was chosen, so the fallback status is only for the
    // case that none of them claims the run.
    return wmk.Run().value_or(kExitUsage);
}
