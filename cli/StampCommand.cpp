#include "cli/Commands.h"

#include "cli/CommandSupport.h"

#include "cli/Batch.h"
#include "cli/Inputs.h"
#include "cli/Naming.h"
#include "cli/OutputFile.h"
#include "cli/Settings.h"
#include "cli/Watermark.h"
#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/PictureFile.h"
#include "platform/imageformats/files/PictureSize.h"
#include "platform/imageformats/files/StampedFile.h"
#include "stamp/MarkLayout.h"
#include "stamp/MarkStamp.h"
#include "stamp/TextMark.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// ---------------------------------------------------------------------------
// stamp

struct TPlannedFile {
    std::string Output; // "-" for standard output
    TOutputFormat Format = TOutputFormat::Png;
    std::string Error; // set when the input cannot be written at all
};

bool ToStandardOutput(const TStampArgs& args)
{
    return args.OutputDir == kStandardStream;
}

std::string Label(const TInput& input)
{
    return input.Path == kStandardStream ? "standard input" : input.Path;
}

// "-o NAME" names the output file itself when one picture is given and NAME
// ends in a picture type and is no folder; otherwise it is the output folder.
bool OutputNamesFile(const TStampArgs& args)
{
    if (args.InPlace || ToStandardOutput(args) || args.Inputs.size() != 1)
        return false;
    std::error_code error;
    if (fs::is_directory(args.Inputs[0], error) || fs::is_directory(args.OutputDir, error))
        return false;
    return OutputFormatForFile(args.OutputDir)
        || TPicture::FindFileFormat(LowerCase(ExtractFileExtNoDot(args.OutputDir))) != nullptr;
}

// "3 skipped (1 .txt, 2 hidden)", "0 skipped".
std::string DescribeSkipped(const TSkippedFiles& skipped)
{
    int total = 0;
    std::string kinds;
    for (const auto& [kind, n] : skipped) {
        total += n;
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
    }
    return std::to_string(total) + " skipped" + (kinds.empty() ? "" : " (" + kinds + ")");
}

// The type of the picture itself, where we write that type.
std::optional<TOutputFormat> OwnFormat(const TInput& input)
{
    return input.Reader.empty() ? std::nullopt : OutputFormatForFile("picture." + input.Reader);
}

// The output file's name under the output folder, and its type.
void PlanOutputName(const TStampArgs& args, const TInput& input, int number,
    std::optional<TOutputFormat> chosen, TPlannedFile& p)
{
    if (OutputNamesFile(args)) {
        p.Format = *OutputFormatForFile(args.OutputDir); // checked before the run
        p.Output = args.OutputDir;
        return;
    }
    const auto own = OwnFormat(input);
    p.Format = chosen.value_or(own.value_or(TOutputFormat::Png));
    const fs::path path(input.Path == kStandardStream ? "stdin" : input.Path);
    // A file whose name already says its type keeps its own spelling ("photo.JPEG").
    std::string ext = OutputExtension(p.Format) + 1;
    if (!chosen && own && OutputFormatForFile(input.Path) == own)
        ext = path.extension().string().substr(1);
    const std::string name = ExpandName(args.NameTemplate, path.stem().string(), ext, number);
    if (name.empty() || name == "." || name == "..") {
        p.Error = "the name template gives no file name";
        return;
    }
    // Without --format a name that ends in a type we write gets that type.
    if (!chosen)
        if (const auto named = OutputFormatForFile(name))
            p.Format = *named;
    p.Output = (fs::path(args.OutputDir) / input.Folder / name).lexically_normal().string();
}

// The files a run reads: by device and inode where they exist (as named and
// with links followed), and by their normalized path.
class TInputFiles
{
public:
    explicit TInputFiles(const std::vector<TInput>& inputs)
    {
        for (const TInput& input : inputs) {
            if (input.Path == kStandardStream)
                continue;
            paths_.insert(Normal(input.Path));
            struct stat st {
            };
            if (::stat(input.Path.c_str(), &st) == 0)
                ids_.emplace(st.st_dev, st.st_ino);
            if (::lstat(input.Path.c_str(), &st) == 0)
                ids_.emplace(st.st_dev, st.st_ino);
        }
    }

    // Whether writing `output` would replace one of them.
    bool Holds(const std::string& output) const
    {
        struct stat st {
        };
        return paths_.count(Normal(output)) > 0
            || (::lstat(output.c_str(), &st) == 0 && ids_.count({ st.st_dev, st.st_ino }) > 0);
    }

private:
    static std::string Normal(const std::string& path)
    {
        std::error_code error;
        return fs::absolute(path, error).lexically_normal().string();
    }

    std::set<std::pair<dev_t, ino_t>> ids_;
    std::set<std::string> paths_;
};

std::vector<TPlannedFile> PlanOutputs(const TStampArgs& args, const std::vector<TInput>& inputs)
{
    // Replaced before it is read, an input would be lost and its output made from another's.
    std::optional<TInputFiles> replaceable;
    if (args.Force && !args.InPlace && !ToStandardOutput(args))
        replaceable.emplace(inputs);
    std::vector<TPlannedFile> plan(inputs.size());
    std::map<std::string, size_t> first; // output path -> the input that claimed it
    std::optional<TOutputFormat> chosen;
    if (!args.Format.empty())
        chosen = OutputFormatByName(args.Format);
    for (size_t i = 0; i < plan.size(); ++i) {
        const TInput& input = inputs[i];
        TPlannedFile& p = plan[i];
        if (ToStandardOutput(args)) {
            p.Format = chosen.value_or(OwnFormat(input).value_or(TOutputFormat::Png));
            p.Output = kStandardStream;
            continue;
        }
        if (args.InPlace) {
            const auto own = OwnFormat(input);
            if (!own || input.Path == kStandardStream) {
                p.Error = "cannot write this type of file in place; use -o DIR (and --format) instead";
                continue;
            }
            p.Format = *own;
            // The file named is changed; a link's target only when asked, as
            // a link may lead anywhere its maker chose.
            std::error_code error;
            const fs::path named(input.Path);
            if (fs::is_symlink(named, error) && !args.FollowLinks) {
                p.Error = "it is a symbolic link; give --follow-links to stamp the file it points to";
                continue;
            }
            const fs::path real = args.FollowLinks
                ? fs::canonical(named, error)
                : fs::canonical(named.parent_path().empty() ? "." : named.parent_path(), error)
                    / named.filename();
            p.Output = error ? input.Path : real.string();
        } else {
            PlanOutputName(args, input, static_cast<int>(i) + 1, chosen, p);
            if (!p.Error.empty())
                continue;
            if (replaceable && replaceable->Holds(p.Output)) {
                p.Error = Format("\"%s\" is also an input of this run; it is not replaced", p.Output.c_str());
                continue;
            }
        }
        // Two inputs must never write the same file: the second would
        // replace the first's result (or stamp it twice in place).
        const auto [it, inserted] = first.emplace(p.Output, i);
        if (!inserted)
            p.Error = Format(
                "\"%s\" is also the output of %s", p.Output.c_str(), Label(inputs[it->second]).c_str());
    }
    return plan;
}

bool PrepareOutputFolder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        PrintError(folder, "cannot create the output folder: " + error.message());
        return false;
    }
    if (!fs::is_directory(folder, error)) {
        PrintError(folder, "the output folder is not a folder");
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        PrintError(folder, std::string("cannot write to the output folder: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// An input folder's sub-folder made again under the output folder. A link
// among them, planted where others may write, would take the file elsewhere.
void MakeSubFolders(const fs::path& outputDir, const std::string& folder)
{
    fs::path path = outputDir;
    for (const fs::path& part : fs::path(folder)) {
        path /= part;
        std::error_code error;
        if (fs::is_symlink(path, error))
            throw EFCreateError(
                Format("\"%s\" is a symbolic link; nothing is written through one", path.string().c_str()));
        fs::create_directory(path);
    }
}

// The options of a run: the stamp options with the margin as asked, and
// how the mark is sized and laid out.
struct TRunSettings {
    TStampOptions Options;
    std::optional<TMargin> Margin; // from the command line, "N" or "N%"
    int Filter = 0; // index in the filter table; 0 when none is chosen
    TLayoutRules Rules;
};

// The options file's values with the command line's words over them.
std::optional<TRunSettings> GatherSettings(const TStampArgs& args)
{
    const std::string file = args.OptionsFile.empty() ? DefaultOptionsFile() : args.OptionsFile;
    if (!args.OptionsFile.empty()) {
        // A missing file named on the command line is a mistake, not the defaults.
        TFileStream probe(file, fmOpenRead | fmShareDenyNone);
    }
    TIniFile ini(file);
    const TOptionValues values = LoadOptions(ini);
    TRunSettings settings;
    TStampOptions& options = settings.Options;
    options = StampOptionsFromValues(values);
    settings.Filter = values[oiFilter] >= 0 ? values[oiFilter] + 1 : 0;
    if (args.Position && SameText(*args.Position, "tile")) {
        settings.Rules.Tile = true;
        options.Position = 1; // tiles need no place of their own
    } else if (args.Position) {
        options.Position = *PositionByName(*args.Position);
    }
    if (args.Margin)
        settings.Margin = ParseMargin(*args.Margin);
    if (args.Merge)
        options.Merge = *args.Merge;
    if (args.Transparency) {
        const TTransparency t = *ParseTransparency(*args.Transparency);
        options.Transparency = t.Mode;
        options.SelectedColor = t.Colour;
    }
    if (args.Cross)
        options.Cross = *CrossByName(*args.Cross);
    if (args.Filter)
        settings.Filter = *FilterByWord(*args.Filter);
    settings.Rules.Scale = args.Scale;
    settings.Rules.Fit = args.Fit;
    settings.Rules.Spacing = args.Spacing;

    // The options window can be left with no item chosen, and the file then
    // says so; without a place or a key colour there is nothing to stamp.
    if (options.Position < 0 || options.Position > 5) {
        PrintError(file, "no position is chosen in the options file; give --position");
        return std::nullopt;
    }
    if (options.Transparency < 0 || options.Transparency > 2) {
        PrintError(file, "no transparency is chosen in the options file; give --transparency");
        return std::nullopt;
    }
    return settings;
}

// A text mark as a watermark: its picture at the top-left corner for "current".
void TextWatermark(const TTextMarkStyle& style, TStampWatermark& out)
{
    const TBitmap text = RenderTextMark(style);
    out.Picture.SetGraphic(&text);
    out.Alpha = AlphaPlane(text);
    out.Picture.Bitmap().SetPixelFormat(pf24bit);
    out.Frame = false;
    out.Left = out.Top = 0;
    out.Width = text.Width();
    out.Height = text.Height();
    out.Source = "the text mark";
}

// The mark for one picture: the options with the margin for its size, a
// text mark drawn near the size asked for, and where the mark goes.
struct TPlacedMark {
    TStampOptions Options;
    std::shared_ptr<TStampWatermark> SizedText;
    const TStampWatermark* Mark = nullptr;
    TMarkLayout Layout;
};

TPlacedMark PlaceMark(const TRunSettings& settings, const TStampWatermark& watermark,
    const std::optional<TTextMarkStyle>& textStyle, int width, int height)
{
    TPlacedMark placed;
    placed.Options = settings.Options;
    if (settings.Margin)
        placed.Options.Margin = settings.Margin->Pixels(width, height);
    placed.Mark = &watermark;
    // Text asked at a share of the picture is drawn near that size, not enlarged from a small drawing.
    if (textStyle && settings.Rules.Scale) {
        TTextMarkStyle sized = *textStyle;
        const double wanted = width * *settings.Rules.Scale / 100.0;
        sized.Size
            = std::max(1, static_cast<int>(std::lround(sized.Size * wanted / watermark.Picture.Width())));
        placed.SizedText = std::make_shared<TStampWatermark>();
        TextWatermark(sized, *placed.SizedText);
        placed.Mark = placed.SizedText.get();
    }
    const TStampWatermark& mark = *placed.Mark;
    const TStampPanel panel { nullptr, mark.Frame, mark.Left, mark.Top, mark.Width, mark.Height };
    placed.Layout = LayoutMark(
        placed.Options, panel, mark.Picture.Width(), mark.Picture.Height(), width, height, settings.Rules);
    return placed;
}

// The watermark of a run: a text mark, the watermark file named, or the
// desktop program's. Says why on standard error and gives false when there
// is none to stamp.
bool LoadRunWatermark(const TStampArgs& args, TRunSettings& settings, TStampWatermark& watermark,
    std::optional<TTextMarkStyle>& textStyle)
{
    try {
        if (args.Text) {
            textStyle = TextStyle(*args.Text);
            TextWatermark(*textStyle, watermark);
        } else if (args.WatermarkFile.empty()) {
            LoadDefaultStampWatermark(watermark);
        } else {
            LoadStampWatermark(args.WatermarkFile, watermark);
        }
    } catch (...) {
        PrintError(args.Text ? "--text" : watermark.Source, CaughtMessage());
        return false;
    }
    if (watermark.Frame) {
        PrintError(watermark.Source,
            "the watermark is larger than its panel, which the desktop program "
            "does not stamp; resize it to the panel or save it anew");
        return false;
    }
    // A mark with its own alpha needs no key colour; one is applied on top
    // only when the command line asks for it.
    if (!watermark.Alpha.empty() && !args.Transparency)
        settings.Options.Transparency = 0;
    return true;
}

// Whether the output named on the command line can take these inputs; the
// exit status when it cannot.
std::optional<int> CheckOutput(const TStampArgs& args, size_t inputCount)
{
    if (ToStandardOutput(args) && inputCount != 1) {
        PrintError("-o -", Format("standard output takes one picture, and %zu were given", inputCount));
        return kExitUsage;
    }
    if (OutputNamesFile(args)) {
        const auto named = RequireOutputFormat(args.OutputDir);
        if (!named)
            return kExitUsage;
        if (!args.Format.empty() && OutputFormatByName(args.Format) != named) {
            PrintError(args.OutputDir, "the name's type and --format differ; give one of them");
            return kExitUsage;
        }
        if (args.NameTemplate != kDefaultNameTemplate) {
            PrintError(
                args.OutputDir, "--name makes names in an output folder; -o names the file itself here");
            return kExitUsage;
        }
    } else if (!args.InPlace && !ToStandardOutput(args) && !args.DryRun
        && !PrepareOutputFolder(args.OutputDir)) {
        return kExitFailure;
    }
    return std::nullopt;
}

// One run of the stamp command over its planned files, each stamped by one
// of the batch's jobs.
class TStampRun
{
public:
    TStampRun(const TStampArgs& args, const TRunSettings& settings, const TStampWatermark& watermark,
        const std::optional<TTextMarkStyle>& textStyle, const std::vector<TInput>& inputs,
        const std::vector<uint8_t>& standardInput, TReporter& reporter)
        : args_(args)
        , settings_(settings)
        , watermark_(watermark)
        , textStyle_(textStyle)
        , inputs_(inputs)
        , standardInput_(standardInput)
        , reporter_(reporter)
        , plan_(PlanOutputs(args, inputs))
        , replace_(ReplaceRule(args.InPlace, args.Force))
    {
    }

    // Stamps the i-th input, or says what it would do; raises with the reason it fails.
    void Stamp(int i)
    {
        const TPlannedFile& p = plan_[static_cast<size_t>(i)];
        const TInput& input = inputs_[static_cast<size_t>(i)];
        TakePictureDamage(); // what a file before this one on the thread left
        if (!p.Error.empty())
            throw Exception(p.Error);
        if (PassedOver(input, p))
            return;
        TSourceFile source = OpenSource(input, standardInput_, !args_.Strip);
        if (source.KeepMetadata) {
            for (const std::string& note : source.Metadata.Notes())
                reporter_.Message(ErrorLine(Label(input), note));
            for (const std::string& note : source.Metadata.LeftOutOf(p.Format))
                reporter_.Message(ErrorLine(Label(input), note));
        }
        if (args_.DryRun) {
            ShowPlan(input, p, source);
            NoteDamage(input);
            return;
        }
        const TReplaced written = StampAndWrite(input, p, source);
        NoteDamage(input);
        // Other hard links keep the old picture: the name given is replaced,
        // as an editor saving a copy would, and the user is told.
        if (written.OtherNames > 0)
            reporter_.Message(ErrorLine(p.Output,
                Format("note: the file had %u other hard link(s), which keep the old picture",
                    written.OtherNames)));
    }

    int OutputsThatExist() const { return outputsThatExist_; }

private:
    // An output that exists, with --skip-existing: counted and passed over.
    // A link at the name counts, one to nothing too: it is never written through.
    bool PassedOver(const TInput& input, const TPlannedFile& p)
    {
        std::error_code error;
        const bool exists = p.Output != kStandardStream && !args_.InPlace
            && fs::exists(fs::symlink_status(p.Output, error));
        if (exists && args_.SkipExisting) {
            outputsThatExist_.fetch_add(1);
            if (args_.DryRun) {
                std::lock_guard lock(printing_);
                std::printf("%s -> %s: exists, skipped\n", EscapeControls(Label(input)).c_str(),
                    EscapeControls(p.Output).c_str());
            } else {
                reporter_.Message(ErrorLine(Label(input), "skipped: \"" + p.Output + "\" exists"));
            }
            return true;
        }
        if (exists && args_.DryRun && replace_ == TReplace::Never)
            throw EFileExists(p.Output);
        return false;
    }

    void ShowPlan(const TInput& input, const TPlannedFile& p, TSourceFile& source)
    {
        const TBitmap bitmap = DecodeUpright(source);
        const TPlacedMark placed
            = PlaceMark(settings_, watermark_, textStyle_, bitmap.Width(), bitmap.Height());
        const std::string fitting = DescribeFitting(placed.Layout);
        std::lock_guard lock(printing_);
        // Names are shown, never obeyed by the terminal, and a newline in one forges no plan line.
        std::printf("%s -> %s: %d x %d, mark %s%s\n", EscapeControls(Label(input)).c_str(),
            EscapeControls(p.Output).c_str(), bitmap.Width(), bitmap.Height(),
            DescribeLayout(placed.Layout).c_str(),
            fitting.empty() ? "" : (", " + fitting + " to fit").c_str());
        std::fflush(stdout); // in step with the messages on standard error
    }

    // The picture is stamped as a viewer shows it; the mark is placed once,
    // and only what it can reach need be decoded.
    TReplaced StampAndWrite(const TInput& input, const TPlannedFile& p, TSourceFile& source)
    {
        std::optional<TPlacedMark> placed;
        TPartStamp stamp;
        stamp.Reach = [&](int width, int height) {
            placed = PlaceMark(settings_, watermark_, textStyle_, width, height);
            const TMarkLayout& layout = placed->Layout;
            if (placed->Options.Cross != 0 || layout.StepX > 0)
                return TPictureRect { 0, 0, width, height };
            return TPictureRect { layout.X, layout.Y, layout.Width, layout.Height };
        };
        stamp.Draw = [&](TBitmap& part, int left, int top, int width, int height) {
            NoteFitting(input, *placed, width, height);
            TMarkLayout layout = placed->Layout;
            layout.X -= left;
            layout.Y -= top;
            StampLaidOut(part, Ready(*placed), layout, placed->Options);
        };
        stamp.DrawDeep = [&](TDeepPixels& pixels) {
            NoteFitting(input, *placed, pixels.Width, pixels.Height);
            StampLaidOut(pixels, Ready(*placed), placed->Layout, placed->Options);
        };
        const TWriteSettings write { p.Format, args_.Quality, args_.Lossless, args_.Recompress, replace_ };
        const TStampedFile stamped = StampFile(source, write, stamp);
        if (!input.Folder.empty() && p.Output != kStandardStream)
            MakeSubFolders(args_.OutputDir, input.Folder);
        return WriteStampedFile(p.Output, stamped, source, write);
    }

    TReadyMark Ready(const TPlacedMark& placed) const
    {
        return ReadyMark(
            *placed.Mark, placed.Options, placed.Layout.Width, placed.Layout.Height, settings_.Filter);
    }

    void NoteFitting(const TInput& input, const TPlacedMark& placed, int width, int height)
    {
        const std::string fitting = DescribeFitting(placed.Layout);
        if (!fitting.empty())
            reporter_.Message(ErrorLine(Label(input),
                Format("the watermark is %s to fit the picture (%d x %d): %s", fitting.c_str(), width, height,
                    DescribeLayout(placed.Layout).c_str())));
    }

    void NoteDamage(const TInput& input)
    {
        const std::string damage = TakePictureDamage();
        if (!damage.empty())
            reporter_.Message(ErrorLine(Label(input),
                "warning: the picture is damaged (" + damage + "); stamped as it could be read"));
    }

    const TStampArgs& args_;
    const TRunSettings& settings_;
    const TStampWatermark& watermark_;
    const std::optional<TTextMarkStyle>& textStyle_;
    const std::vector<TInput>& inputs_;
    const std::vector<uint8_t>& standardInput_;
    TReporter& reporter_;
    const std::vector<TPlannedFile> plan_;
    const TReplace replace_;
    std::mutex printing_;
    std::atomic<int> outputsThatExist_ { 0 };
};

// "vellumstamp: 7 stamped, 2 skipped (1 .txt, 1 .xmp), 3 failed" after a run
// over several files or a folder.
void Summarise(const TStampArgs& args, int count, int failed, int outputsThatExist, TSkippedFiles skipped,
    TReporter& reporter)
{
    const bool folderGiven = std::any_of(args.Inputs.begin(), args.Inputs.end(), [](const std::string& arg) {
        std::error_code error;
        return fs::is_directory(arg, error);
    });
    if (outputsThatExist > 0)
        skipped["output exists"] = outputsThatExist;
    if (count > 1 || folderGiven || !skipped.empty())
        reporter.Message(Format("vellumstamp: %d %s, %s, %d failed", count - failed - outputsThatExist,
            args.DryRun ? "to stamp" : "stamped", DescribeSkipped(skipped).c_str(), failed));
}

} // namespace

int RunStamp(const TStampArgs& args)
{
    std::optional<TRunSettings> settings;
    try {
        settings = GatherSettings(args);
    } catch (...) {
        // Only a file named on the command line can fail to be read.
        PrintError(args.OptionsFile.empty() ? "stamp" : args.OptionsFile, CaughtMessage());
        return kExitFailure;
    }
    TStampWatermark watermark;
    std::optional<TTextMarkStyle> textStyle;
    if (!settings || !LoadRunWatermark(args, *settings, watermark, textStyle))
        return kExitFailure;

    std::vector<uint8_t> standardInput;
    std::vector<TInput> inputs;
    TSkippedFiles skipped;
    try {
        inputs = ExpandInputs(
            args.Inputs, args.Recursive, args.InPlace ? "" : args.OutputDir, standardInput, skipped);
    } catch (...) {
        PrintError("stamp", CaughtMessage());
        return kExitFailure;
    }
    if (inputs.empty()) {
        PrintError("stamp", "no pictures of a type we read were found; " + DescribeSkipped(skipped));
        return kExitFailure;
    }
    if (const std::optional<int> refused = CheckOutput(args, inputs.size()))
        return *refused;

    const int count = static_cast<int>(inputs.size());
    const bool quiet = args.DryRun || ToStandardOutput(args);
    TReporter reporter(count, args.Progress && !quiet && TReporter::ProgressWanted());
    TStampRun run(args, *settings, watermark, textStyle, inputs, standardInput, reporter);
    AcceptDamagedPictures(args.AcceptDamaged);
    // Jobs share the memory: each reserves what its picture's header says it needs.
    std::vector<int64_t> memory(inputs.size());
    for (size_t i = 0; i < inputs.size() && !args.DryRun; ++i)
        memory[i] = StampMemory(inputs[i], standardInput);
    const int64_t largest = memory.empty() ? 0 : *std::max_element(memory.begin(), memory.end());
    const int jobs = args.DryRun ? 1 : args.Jobs > 0 ? args.Jobs : DefaultJobCount(largest);
    // The ways round a failure that this command offers.
    auto hinted = [&](int i) {
        try {
            run.Stamp(i);
        } catch (const EUnreadableMetadata& e) {
            throw Exception(e.Message + " (--strip writes the picture without its metadata)");
        } catch (const EFileReadOnly& e) {
            throw Exception(e.Message + " (use --force to replace it anyway)");
        }
    };
    const TBatchResult result = RunBatch(
        count, jobs, reporter, hinted, [&](int i) { return Label(inputs[static_cast<size_t>(i)]); },
        [&](int i) { return memory[static_cast<size_t>(i)]; });
    if (result.Interrupted) {
        reporter.Message(Format("vellumstamp: interrupted after %d of %d files", reporter.Done(), count));
        return 128 + SIGINT;
    }
    Summarise(args, count, result.Failed, run.OutputsThatExist(), std::move(skipped), reporter);
    return result.Failed > 0 ? kExitFailure : kExitSuccess;
}
