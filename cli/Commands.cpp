#include "cli/Commands.h"

#include "cli/Batch.h"
#include "cli/Inputs.h"
#include "cli/Naming.h"
#include "cli/OutputFile.h"
#include "cli/Settings.h"
#include "cli/Watermark.h"
#include "cli/WatermarkPanel.h"
#include "imaging/Resample.h"
#include "imaging/Turn.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Cursors.h"
#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/imageformats/common/JpegSession.h"
#include "platform/imageformats/files/DeepPicture.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/JpegBlocks.h"
#include "platform/imageformats/files/PictureFile.h"
#include "platform/imageformats/files/PictureSize.h"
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
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

void PrintError(const std::string& subject, const std::string& reason)
{
    std::fprintf(stderr, "%s\n", ErrorLine(subject, reason).c_str());
}

// A picture read from a file through the reader its first bytes call for.
void LoadPicture(const std::string& fileName, TPicture& picture)
{
    LoadInput(NamedInput(fileName), {}, picture);
}

std::optional<TOutputFormat> RequireOutputFormat(const std::string& output)
{
    const auto format = OutputFormatForFile(output);
    if (!format)
        PrintError(output,
            "cannot write this type of file; the name must end in .png, .jpg, .bmp, .tif, .webp, .avif or "
            ".jxl");
    return format;
}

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

TTextMarkStyle TextStyle(const TTextArgs& args)
{
    TTextMarkStyle style;
    style.Text = args.Text;
    style.Font = args.Font;
    style.Size = args.Size;
    style.Colour = *ParseHexColour(args.Colour);
    if (args.Outline)
        style.Outline = *ParseHexColour(*args.Outline);
    return style;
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

// ---------------------------------------------------------------------------
// wmk show

std::string DescribePicture(const TPicture& picture, const std::vector<uint8_t>& data)
{
    // The block starts with the graphic's class name as a short string.
    std::string className;
    if (!data.empty())
        className.assign(data.begin() + 1, data.begin() + 1 + std::min<size_t>(data[0], data.size() - 1));
    const TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr)
        return Format(
            "%s, not a picture class this program reads (%zu bytes)", className.c_str(), data.size());
    std::string kind;
    if (IsBitmap(graphic))
        kind = Format("%d-bit bitmap", BitsPerPixel(static_cast<const TBitmap*>(graphic)->PixelFormat()));
    else if (dynamic_cast<const TJPEGImage*>(graphic) != nullptr)
        kind = "JPEG";
    else if (dynamic_cast<const TIcon*>(graphic) != nullptr)
        kind = "icon";
    else if (const auto* meta = dynamic_cast<const TMetafile*>(graphic))
        kind = meta->enhanced ? "enhanced metafile" : "Windows metafile";
    else
        kind = "picture";
    return Format("%s, %d x %d, %s (%zu bytes)", graphic->ClassName(), graphic->Width(), graphic->Height(),
        kind.c_str(), data.size());
}

std::string DescribeValue(const TWatermarkPanel& panel, const TPropInfo& info, const TPropValue& value)
{
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value))
        return DescribePicture(panel.Picture, *bytes);
    const int64_t v = std::get<int64_t>(value);
    switch (info.kind) {
    case TPropKind::Boolean:
        return v != 0 ? "True" : "False";
    case TPropKind::Enumeration:
        return v >= 0 && static_cast<size_t>(v) < info.enumNames.size()
            ? info.enumNames[static_cast<size_t>(v)]
            : std::to_string(v);
    case TPropKind::Color: {
        const auto name = ColorToIdent(static_cast<TColor>(v));
        return name ? *name : HexColour(static_cast<TColor>(v));
    }
    case TPropKind::Cursor: {
        const auto name = CursorToIdent(static_cast<int>(v));
        return name ? *name : std::to_string(v);
    }
    default:
        return std::to_string(v);
    }
}

std::optional<TPictureStyle> StyleByName(std::string_view name)
{
    for (int i = 0; i < 6; ++i) {
        const std::string_view id = kPictureStyleNames[i];
        if (SameText(name, id) || SameText(name, id.substr(2)))
            return static_cast<TPictureStyle>(i);
    }
    if (SameText(name, "center") || SameText(name, "ppCenter"))
        return ppCentre;
    return std::nullopt;
}

std::optional<TColor> ColourByName(const std::string& text)
{
    if (auto colour = ParseHexColour(text))
        return colour;
    if (auto colour = IdentToColor(text))
        return colour;
    return IdentToColor("cl" + text);
}

int WriteImage(
    const std::string& subject, const TBitmap& bitmap, const TConvertArgs& args, TOutputFormat format)
{
    try {
        TEncodeSettings settings;
        settings.Lossless = args.Lossless;
        PutFile(
            args.Output, EncodeImage(bitmap, format, args.Quality, settings), ReplaceRule(false, args.Force));
    } catch (...) {
        PrintError(subject, CaughtMessage());
        return kExitFailure;
    }
    return kExitSuccess;
}

// The one way of the file commands: the input read with its metadata and
// upright, changed, and written in the output's type with its metadata.
// `change` takes a 32-bit picture with alpha when `alphaThrough` and the
// output keeps alpha, else a 24-bit one.
int ConvertFile(
    const TConvertArgs& args, const std::function<TBitmap(TBitmap)>& change, bool alphaThrough = false)
{
    const auto format = RequireOutputFormat(args.Output);
    if (!format)
        return kExitUsage;
    try {
        TSourceFile source = OpenSource(NamedInput(args.Input), {}, true);
        for (const std::string& note : source.Metadata.Notes())
            PrintError(args.Input, note);
        for (const std::string& note : source.Metadata.LeftOutOf(*format))
            PrintError(args.Input, note);
        const TBitmap result = change(DecodeUpright(source, alphaThrough && OutputHoldsAlpha(*format)));
        WritePicture(args.Output, result, *format, args.Quality, source, ReplaceRule(false, args.Force),
            args.Lossless);
    } catch (...) {
        PrintError(args.Input, CaughtMessage());
        return kExitFailure;
    }
    return kExitSuccess;
}

// A text mark as a picture file: PNG keeps its alpha; the other types get
// the text on its ground colour, which the auto key colour leaves out.
int WriteTextPicture(const TTextArgs& text, const std::string& output, bool force)
{
    const auto format = RequireOutputFormat(output);
    if (!format)
        return kExitUsage;
    TBitmap bitmap;
    try {
        bitmap = RenderTextMark(TextStyle(text));
        if (*format != TOutputFormat::Png)
            bitmap.SetPixelFormat(pf24bit);
    } catch (...) {
        PrintError(output, CaughtMessage());
        return kExitFailure;
    }
    TConvertArgs args;
    args.Output = output;
    args.Force = force;
    return WriteImage(output, bitmap, args, *format);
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
    if (!settings)
        return kExitFailure;
    TStampWatermark watermark;
    std::optional<TTextMarkStyle> textStyle;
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
        return kExitFailure;
    }
    if (watermark.Frame) {
        PrintError(watermark.Source,
            "the watermark is larger than its panel, which the desktop program "
            "does not stamp; resize it to the panel or save it anew");
        return kExitFailure;
    }
    // A mark with its own alpha needs no key colour; one is applied on top
    // only when the command line asks for it.
    if (!watermark.Alpha.empty() && !args.Transparency)
        settings->Options.Transparency = 0;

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
    if (ToStandardOutput(args) && inputs.size() != 1) {
        PrintError("-o -", Format("standard output takes one picture, and %zu were given", inputs.size()));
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

    const std::vector<TPlannedFile> plan = PlanOutputs(args, inputs);
    const TReplace replace = ReplaceRule(args.InPlace, args.Force);
    const int count = static_cast<int>(plan.size());
    const bool quiet = args.DryRun || ToStandardOutput(args);
    TReporter reporter(count, args.Progress && !quiet && TReporter::ProgressWanted());
    std::mutex printing;
    std::atomic<int> outputsThatExist { 0 };

    AcceptDamagedJpegs(args.AcceptDamaged);
    auto work = [&](int i) {
        const TPlannedFile& p = plan[static_cast<size_t>(i)];
        const TInput& input = inputs[static_cast<size_t>(i)];
        TakeJpegDamage(); // what a file before this one on the thread left
        auto noteDamage = [&] {
            const std::string damage = TakeJpegDamage();
            if (!damage.empty())
                reporter.Message(ErrorLine(Label(input),
                    "warning: the picture is damaged (" + damage + "); stamped as it could be read"));
        };
        if (!p.Error.empty())
            throw Exception(p.Error);
        // A link at the name counts, one to nothing too: it is never written through.
        std::error_code error;
        const bool exists
            = p.Output != kStandardStream && !args.InPlace && fs::exists(fs::symlink_status(p.Output, error));
        if (exists && args.SkipExisting) {
            outputsThatExist.fetch_add(1);
            if (args.DryRun) {
                std::lock_guard lock(printing);
                std::printf("%s -> %s: exists, skipped\n", EscapeControls(Label(input)).c_str(),
                    EscapeControls(p.Output).c_str());
            } else {
                reporter.Message(ErrorLine(Label(input), "skipped: \"" + p.Output + "\" exists"));
            }
            return;
        }
        if (exists && args.DryRun && replace == TReplace::Never)
            throw EFileExists(p.Output);
        TSourceFile source = OpenSource(input, standardInput, !args.Strip);
        for (const std::string& note :
            source.KeepMetadata ? source.Metadata.Notes() : std::vector<std::string> {})
            reporter.Message(ErrorLine(Label(input), note));
        for (const std::string& note :
            source.KeepMetadata ? source.Metadata.LeftOutOf(p.Format) : std::vector<std::string> {})
            reporter.Message(ErrorLine(Label(input), note));
        if (args.DryRun) {
            const TBitmap bitmap = DecodeUpright(source);
            const TPlacedMark placed
                = PlaceMark(*settings, watermark, textStyle, bitmap.Width(), bitmap.Height());
            const std::string fitting = DescribeFitting(placed.Layout);
            std::lock_guard lock(printing);
            // Names are shown, never obeyed by the terminal, and a newline in one forges no plan line.
            std::printf("%s -> %s: %d x %d, mark %s%s\n", EscapeControls(Label(input)).c_str(),
                EscapeControls(p.Output).c_str(), bitmap.Width(), bitmap.Height(),
                DescribeLayout(placed.Layout).c_str(),
                fitting.empty() ? "" : (", " + fitting + " to fit").c_str());
            std::fflush(stdout); // in step with the messages on standard error
            noteDamage();
            return;
        }
        // The picture is stamped as a viewer shows it; the mark is placed
        // once, and only what it can reach need be decoded.
        std::optional<TPlacedMark> placed;
        TPartStamp stamp;
        stamp.Reach = [&](int width, int height) {
            placed = PlaceMark(*settings, watermark, textStyle, width, height);
            const TMarkLayout& layout = placed->Layout;
            if (placed->Options.Cross != 0 || layout.StepX > 0)
                return TPictureRect { 0, 0, width, height };
            return TPictureRect { layout.X, layout.Y, layout.Width, layout.Height };
        };
        auto noteFitting = [&](int width, int height) {
            const std::string fitting = DescribeFitting(placed->Layout);
            if (!fitting.empty())
                reporter.Message(ErrorLine(Label(input),
                    Format("the watermark is %s to fit the picture (%d x %d): %s", fitting.c_str(), width,
                        height, DescribeLayout(placed->Layout).c_str())));
        };
        auto readyMark = [&] {
            return ReadyMark(*placed->Mark, placed->Options, placed->Layout.Width, placed->Layout.Height,
                settings->Filter);
        };
        stamp.Draw = [&](TBitmap& part, int left, int top, int width, int height) {
            noteFitting(width, height);
            TMarkLayout layout = placed->Layout;
            layout.X -= left;
            layout.Y -= top;
            StampLaidOut(part, readyMark(), layout, placed->Options);
        };
        std::optional<std::vector<uint8_t>> bytes;
        // A 16-bit PNG or TIFF stays 16-bit.
        if ((p.Format == TOutputFormat::Png || p.Format == TOutputFormat::Tiff)
            && IsDeepPicture(source.Bytes)) {
            const auto resolution = source.KeepMetadata ? source.Metadata.Resolution() : std::nullopt;
            source.Metadata.SetUpright();
            bytes = WithMetadata(StampDeepPicture(
                                     source.Bytes, p.Format, source.Orientation, resolution,
                                     [&](int width, int height) { stamp.Reach(width, height); },
                                     [&](TDeepPixels& pixels) {
                                         noteFitting(pixels.Width, pixels.Height);
                                         StampLaidOut16(pixels, readyMark(), placed->Layout, placed->Options);
                                     }),
                p.Format, source);
        }
        // JPEG to JPEG changes only the blocks the stamp touches, unless a quality is asked for.
        if (!bytes && source.IsJpeg() && p.Format == TOutputFormat::Jpeg && !args.Recompress)
            if (auto blocks = StampJpegBlocks(source.Bytes, source.Orientation, source.KeepMetadata, stamp))
                bytes = WithMetadata(std::move(*blocks), p.Format, source);
        std::optional<TBitmap> bitmap;
        if (!bytes) {
            bitmap = DecodeUpright(source, OutputHoldsAlpha(p.Format));
            stamp.Reach(bitmap->Width(), bitmap->Height());
            stamp.Draw(*bitmap, 0, 0, bitmap->Width(), bitmap->Height());
        }
        if (!input.Folder.empty() && p.Output != kStandardStream)
            MakeSubFolders(args.OutputDir, input.Folder);
        // Other hard links keep the old picture: the name given is
        // replaced, as an editor saving a copy would, and the user is told.
        if (bytes)
            CheckSourceWhole(source);
        const TReplaced written = bytes
            ? PutFile(p.Output, *bytes, replace)
            : WritePicture(p.Output, *bitmap, p.Format, args.Quality, source, replace, args.Lossless);
        noteDamage();
        if (written.OtherNames > 0)
            reporter.Message(ErrorLine(p.Output,
                Format("note: the file had %u other hard link(s), which keep the old picture",
                    written.OtherNames)));
    };
    // Jobs share the memory: each reserves what its picture's header says it needs.
    std::vector<int64_t> memory(inputs.size());
    for (size_t i = 0; i < inputs.size() && !args.DryRun; ++i)
        memory[i] = StampMemory(inputs[i], standardInput);
    const int64_t largest = memory.empty() ? 0 : *std::max_element(memory.begin(), memory.end());
    const int jobs = args.DryRun ? 1 : args.Jobs > 0 ? args.Jobs : DefaultJobCount(largest);
    // The ways round a failure that this command offers.
    auto hinted = [&](int i) {
        try {
            work(i);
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
    // A run over several files or a folder ends with what became of each file.
    const bool folderGiven = std::any_of(args.Inputs.begin(), args.Inputs.end(), [](const std::string& arg) {
        std::error_code error;
        return fs::is_directory(arg, error);
    });
    if (outputsThatExist > 0)
        skipped["output exists"] = outputsThatExist;
    if (count > 1 || folderGiven || !skipped.empty())
        reporter.Message(Format("vellumstamp: %d %s, %s, %d failed", count - result.Failed - outputsThatExist,
            args.DryRun ? "to stamp" : "stamped", DescribeSkipped(skipped).c_str(), result.Failed));
    return result.Failed > 0 ? kExitFailure : kExitSuccess;
}

int RunConvert(const TConvertArgs& args)
{
    return ConvertFile(
        args, [](TBitmap bitmap) { return bitmap; }, true);
}

int RunResize(const TResizeArgs& args)
{
    const int filter = FindResampleFilter(args.Filter);
    return ConvertFile(args, [&](TBitmap source) {
        CheckBitmapSize(args.Width, args.Height);
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(args.Width, args.Height);
        ResampleBitmap(source, target, static_cast<uint8_t>(filter));
        return target;
    });
}

int RunTurn(const TTurnArgs& args)
{
    return ConvertFile(args, [&](TBitmap source) {
        return std::move(*(args.Left ? TurnBitmapLeft(source) : TurnBitmapRight(source)));
    });
}

int RunWmkShow(const std::string& file)
{
    std::vector<uint8_t> stream;
    try {
        stream = ReadWatermarkStream(file);
    } catch (...) {
        PrintError(file, CaughtMessage());
        return kExitFailure;
    }
    TWatermarkPanel panel;
    // Each entry is printed as it is applied, so a damaged file still shows
    // what comes before the damage.
    panel.OnAssigned = [&panel](const TPropInfo& info, const TPropValue& value) {
        std::printf("  %s = %s\n", EscapeControls(info.name).c_str(),
            EscapeControls(DescribeValue(panel, info, value)).c_str());
    };
    try {
        TMemoryStream memory;
        memory.Bytes() = std::move(stream);
        // The header as the loader reads it: a damaged one gives the loader's message.
        ReadComponent(memory, panel, [](const TStreamHeader& header) {
            std::printf("object %s: %s\n", EscapeControls(header.Name).c_str(),
                EscapeControls(header.ClassName).c_str());
        });
    } catch (...) {
        std::fflush(stdout);
        PrintError(file, CaughtMessage());
        return kExitFailure;
    }
    std::printf("end\n");
    return kExitSuccess;
}

int RunWmkPicture(const std::string& file, const TConvertArgs& output)
{
    const auto format = RequireOutputFormat(output.Output);
    if (!format)
        return kExitUsage;
    TBitmap bitmap;
    try {
        TWatermarkPanel panel;
        LoadWatermarkFile(file, panel);
        if (!panel.Picture.HasGraphic() || panel.Picture.Graphic()->Empty())
            throw EInvalidGraphic("The watermark file holds no picture");
        bitmap = TakeBitmap24(panel.Picture);
    } catch (...) {
        PrintError(file, CaughtMessage());
        return kExitFailure;
    }
    return WriteImage(file, bitmap, output, *format);
}

int RunWmkMake(const TWmkMakeArgs& args)
{
    const auto style = StyleByName(args.Style);
    const auto frameColour = ColourByName(args.FrameColor);
    if (!style || !frameColour) {
        PrintError(style ? args.FrameColor : args.Style,
            style ? "not a colour (RRGGBB or a name such as clRed)" : "not a drawing style");
        return kExitUsage;
    }
    // As the desktop program's save dialog does, a name without an extension gets ".wmk".
    std::string output = args.Output;
    if (fs::path(output).extension().empty())
        output += ".wmk";

    if (args.Text && !SameText(ExtractFileExtNoDot(output), "wmk"))
        return WriteTextPicture(*args.Text, output, args.Force);

    TWatermarkPanel panel;
    panel.Design();
    try {
        TPicture picture;
        if (args.Text) {
            // Kept at 32 bits: the alpha travels in the watermark file's bitmap.
            const TBitmap text = RenderTextMark(TextStyle(*args.Text));
            picture.SetGraphic(&text);
        } else {
            LoadPicture(args.Picture, picture);
        }
        // The desktop program keeps every watermark as a bitmap.
        if (!IsBitmap(picture.Graphic())) {
            const TBitmap bitmap = TakeBitmap24(picture);
            panel.Picture.SetGraphic(&bitmap);
        } else {
            panel.Picture.Assign(&picture);
        }
    } catch (...) {
        PrintError(args.Text ? output : args.Picture, CaughtMessage());
        return kExitFailure;
    }
    panel.Left = args.Left.value_or(0);
    panel.Top = args.Top.value_or(0);
    panel.Width = args.Width.value_or(panel.Picture.Width());
    panel.Height = args.Height.value_or(panel.Picture.Height());
    panel.Picture_Style = *style;
    panel.Frame_Color = *frameColour;
    // The frame marks a watermark larger than its panel, as the desktop program sets it.
    panel.Frame = panel.Picture.Width() > panel.Width || panel.Picture.Height() > panel.Height;
    try {
        TMemoryStream compressed;
        WriteWatermarkFile(compressed, panel);
        WriteFileAtomically(output, compressed.Bytes(), ReplaceRule(false, args.Force));
    } catch (...) {
        PrintError(args.Picture, CaughtMessage());
        return kExitFailure;
    }
    return kExitSuccess;
}
