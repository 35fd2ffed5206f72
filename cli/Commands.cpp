#include "cli/Commands.h"

#include "cli/Batch.h"
#include "cli/Encoders.h"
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
#include "platform/graphics/OtherGraphics.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

void PrintError(const std::string& subject, const std::string& reason)
{
    std::fprintf(stderr, "%s\n", ErrorLine(subject, reason).c_str());
}

// A picture read from a file through the readers, with something in it.
void LoadPicture(const std::string& fileName, TPicture& picture)
{
    picture.LoadFromFile(fileName);
    if (picture.Graphic() == nullptr || picture.Graphic()->Empty())
        throw EInvalidGraphic("The picture is empty");
}

std::optional<TOutputFormat> RequireOutputFormat(const std::string& output)
{
    const auto format = OutputFormatForFile(output);
    if (!format)
        PrintError(output, "cannot write this type of file; the name must end in .png, .jpg, .bmp or .tif");
    return format;
}

// ---------------------------------------------------------------------------
// stamp

struct TPlannedFile {
    std::string Output;
    TOutputFormat Format = TOutputFormat::Png;
    std::string Error; // set when the input cannot be written at all
};

std::vector<TPlannedFile> PlanOutputs(const TStampArgs& args)
{
    std::vector<TPlannedFile> plan(args.Inputs.size());
    std::map<std::string, size_t> first; // output path -> the input that claimed it
    std::optional<TOutputFormat> chosen;
    if (!args.Format.empty())
        chosen = OutputFormatByName(args.Format);
    for (size_t i = 0; i < plan.size(); ++i) {
        const fs::path input(args.Inputs[i]);
        TPlannedFile& p = plan[i];
        const auto own = OutputFormatForFile(input.string());
        if (args.InPlace) {
            if (!own) {
                p.Error = "cannot write this type of file in place; use -o DIR (and --format) instead";
                continue;
            }
            p.Format = *own;
            // A link is followed, so the file it points to gets the new contents.
            std::error_code error;
            const fs::path real = fs::canonical(input, error);
            p.Output = error ? input.string() : real.string();
        } else if (chosen) {
            p.Format = *chosen;
            p.Output = (fs::path(args.OutputDir) / input.stem()).string() + OutputExtension(*chosen);
        } else {
            p.Format = own.value_or(TOutputFormat::Png);
            p.Output = (fs::path(args.OutputDir) / input.stem()).string()
                + (own ? input.extension().string() : std::string(OutputExtension(p.Format)));
        }
        // Two inputs must never write the same file: the second would
        // replace the first's result (or stamp it twice in place).
        const auto [it, inserted] = first.emplace(p.Output, i);
        if (!inserted)
            p.Error = Format(
                "\"%s\" is also the output of %s", p.Output.c_str(), args.Inputs[it->second].c_str());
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

// The options file's values with the command line's words over them.
std::optional<TStampOptions> GatherOptions(const TStampArgs& args)
{
    const std::string file = args.OptionsFile.empty() ? DefaultOptionsFile() : args.OptionsFile;
    if (!args.OptionsFile.empty()) {
        // A missing file named on the command line is a mistake, not the defaults.
        TFileStream probe(file, fmOpenRead | fmShareDenyNone);
    }
    TIniFile ini(file);
    TStampOptions options = StampOptionsFromValues(LoadOptions(ini));
    if (args.Position)
        options.Position = *PositionByName(*args.Position);
    if (args.Margin)
        options.Margin = *args.Margin;
    if (args.Merge)
        options.Merge = *args.Merge;
    if (args.Transparency) {
        const TTransparency t = *ParseTransparency(*args.Transparency);
        options.Transparency = t.Mode;
        options.SelectedColor = t.Colour;
    }
    if (args.Cross)
        options.Cross = *CrossByName(*args.Cross);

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
    return options;
}

// Raises when the watermark would not land wholly inside the picture: the
// stamp command would then leave the picture as it was (or fail on its
// first row), and a batch must not pass that off as a stamped file.
void CheckPlacement(
    const TStampOptions& options, const TStampPanel& panel, const TStampView& view, int width, int height)
{
    const auto place = StampPlacement(options, width, height, panel, view);
    const int w = panel.Picture->Width();
    const int h = panel.Picture->Height();
    if (!place || place->X < 0 || place->Y < 0 || int64_t { place->X } + w > width
        || int64_t { place->Y } + h > height)
        throw Exception(Format("the watermark (%d x %d at %d, %d) does not fit in the picture (%d x %d)", w,
            h, place ? place->X : 0, place ? place->Y : 0, width, height));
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

// The class and component names at the head of a component stream.
bool ReadStreamHeader(const std::vector<uint8_t>& s, std::string& className, std::string& name)
{
    if (s.size() < 5 || std::memcmp(s.data(), "TPF0", 4) != 0)
        return false;
    size_t at = 4;
    auto shortString = [&](std::string& out) {
        if (at >= s.size() || at + 1 + s[at] > s.size())
            return false;
        out.assign(
            s.begin() + static_cast<ptrdiff_t>(at + 1), s.begin() + static_cast<ptrdiff_t>(at + 1 + s[at]));
        at += 1 + s[at];
        return true;
    };
    return shortString(className) && shortString(name);
}

std::optional<TWatermarkStyle> StyleByName(std::string_view name)
{
    for (int i = 0; i < 6; ++i) {
        const std::string_view id = kPictureStyleNames[i];
        if (SameText(name, id) || SameText(name, id.substr(2)))
            return static_cast<TWatermarkStyle>(i);
    }
    if (SameText(name, "center") || SameText(name, "ppCenter"))
        return wsCentre;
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
        const std::vector<uint8_t> bytes = EncodeImage(bitmap, format, args.Quality);
        WriteFileAtomically(args.Output, bytes, ReplaceRule(false, args.Force));
    } catch (const Exception& e) {
        PrintError(subject, e.Message);
        return kExitFailure;
    }
    return kExitSuccess;
}

} // namespace

int RunStamp(const TStampArgs& args)
{
    std::optional<TStampOptions> options;
    try {
        options = GatherOptions(args);
    } catch (const Exception& e) {
        PrintError(args.OptionsFile, e.Message); // only a file named on the command line can fail
        return kExitFailure;
    }
    if (!options)
        return kExitFailure;
    TStampWatermark watermark;
    try {
        if (args.WatermarkFile.empty())
            LoadDefaultStampWatermark(watermark);
        else
            LoadStampWatermark(args.WatermarkFile, watermark);
    } catch (const Exception& e) {
        PrintError(watermark.Source, e.Message);
        return kExitFailure;
    }
    if (watermark.Frame) {
        PrintError(watermark.Source,
            "the watermark is larger than its panel, which the desktop program "
            "does not stamp; resize it to the panel or save it anew");
        return kExitFailure;
    }
    if (!args.InPlace && !PrepareOutputFolder(args.OutputDir))
        return kExitFailure;

    const std::vector<TPlannedFile> plan = PlanOutputs(args);
    const TReplace replace = ReplaceRule(args.InPlace, args.Force);
    const int count = static_cast<int>(plan.size());
    TReporter reporter(count, args.Progress && TReporter::ProgressWanted());

    auto work = [&](int i) {
        const TPlannedFile& p = plan[static_cast<size_t>(i)];
        if (!p.Error.empty())
            throw Exception(p.Error);
        TPicture picture;
        LoadPicture(args.Inputs[static_cast<size_t>(i)], picture);
        // The stamp command changes the watermark's picture (its pixel
        // format); every file gets its own copy.
        TPicture mark;
        mark.Assign(&watermark.Picture);
        const TStampPanel panel = watermark.PanelFor(mark);
        // No window here: the whole picture counts as shown.
        const TStampView view { picture.Width(), picture.Height(), 0, 0 };
        CheckPlacement(*options, panel, view, picture.Width(), picture.Height());
        if (StampPicture(picture, panel, *options, view) != TStampOutcome::Completed)
            throw Exception("the picture was not stamped");
        const std::vector<uint8_t> bytes = EncodeImage(picture.Bitmap(), p.Format, args.Quality);
        // Other hard links keep the old picture: the name given is
        // replaced, as an editor saving a copy would, and the user is told.
        TReplaced written;
        try {
            written = WriteFileAtomically(p.Output, bytes, replace);
        } catch (const EFileReadOnly& e) {
            throw Exception(e.Message + " (use --force to replace it anyway)");
        }
        if (written.OtherNames > 0)
            reporter.Message(ErrorLine(p.Output,
                Format("note: the file had %u other hard link(s), which keep the old picture",
                    written.OtherNames)));
    };
    const TBatchResult result = RunBatch(count, args.Jobs > 0 ? args.Jobs : DefaultJobCount(), reporter, work,
        [&](int i) { return args.Inputs[static_cast<size_t>(i)]; });
    if (result.Interrupted) {
        reporter.Message(Format("vellumstamp: interrupted after %d of %d files", reporter.Done(), count));
        return 128 + SIGINT;
    }
    if (result.Failed > 0) {
        if (count > 1)
            reporter.Message(Format("vellumstamp: %d of %d files failed", result.Failed, count));
        return kExitFailure;
    }
    return kExitSuccess;
}

int RunConvert(const TConvertArgs& args)
{
    const auto format = RequireOutputFormat(args.Output);
    if (!format)
        return kExitUsage;
    TBitmap bitmap;
    try {
        TPicture picture;
        LoadPicture(args.Input, picture);
        bitmap = PictureToBitmap24(picture);
    } catch (const Exception& e) {
        PrintError(args.Input, e.Message);
        return kExitFailure;
    }
    return WriteImage(args.Input, bitmap, args, *format);
}

int RunResize(const TResizeArgs& args)
{
    const auto format = RequireOutputFormat(args.Output);
    if (!format)
        return kExitUsage;
    const int filter = FindResampleFilter(SameText(args.Filter, "bspline") ? "B-Spline" : args.Filter);
    TBitmap target;
    try {
        CheckBitmapSize(args.Width, args.Height);
        TPicture picture;
        LoadPicture(args.Input, picture);
        TBitmap source = PictureToBitmap24(picture);
        target.SetPixelFormat(pf24bit);
        target.SetSize(args.Width, args.Height);
        ResampleBitmap(source, target, static_cast<uint8_t>(filter));
    } catch (const Exception& e) {
        PrintError(args.Input, e.Message);
        return kExitFailure;
    }
    return WriteImage(args.Input, target, args, *format);
}

int RunTurn(const TTurnArgs& args)
{
    const auto format = RequireOutputFormat(args.Output);
    if (!format)
        return kExitUsage;
    std::unique_ptr<TBitmap> turned;
    try {
        TPicture picture;
        LoadPicture(args.Input, picture);
        const TBitmap source = PictureToBitmap24(picture);
        turned = args.Left ? TurnBitmapLeft(source) : TurnBitmapRight(source);
    } catch (const Exception& e) {
        PrintError(args.Input, e.Message);
        return kExitFailure;
    }
    return WriteImage(args.Input, *turned, args, *format);
}

int RunWmkShow(const std::string& file)
{
    std::vector<uint8_t> stream;
    try {
        stream = ReadWatermarkStream(file);
    } catch (const Exception& e) {
        PrintError(file, e.Message);
        return kExitFailure;
    }
    std::string className, name;
    if (!ReadStreamHeader(stream, className, name)) {
        PrintError(file, msg::InvalidStreamFormat);
        return kExitFailure;
    }
    std::printf("object %s: %s\n", EscapeControls(name).c_str(), EscapeControls(className).c_str());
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
        ReadComponent(memory, panel);
    } catch (const Exception& e) {
        std::fflush(stdout);
        PrintError(file, e.Message);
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
        bitmap = PictureToBitmap24(panel.Picture);
    } catch (const Exception& e) {
        PrintError(file, e.Message);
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

    TWatermarkPanel panel;
    panel.Design();
    try {
        TPicture picture;
        LoadPicture(args.Picture, picture);
        // The desktop program keeps every watermark as a bitmap.
        if (!IsBitmap(picture.Graphic())) {
            const TBitmap bitmap = PictureToBitmap24(picture);
            panel.Picture.SetGraphic(&bitmap);
        } else {
            panel.Picture.Assign(&picture);
        }
    } catch (const Exception& e) {
        PrintError(args.Picture, e.Message);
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
        TMemoryStream plain;
        WriteComponent(plain, panel);
        TMemoryStream compressed;
        CompressStream(plain, compressed);
        WriteFileAtomically(output, compressed.Bytes(), ReplaceRule(false, args.Force));
    } catch (const Exception& e) {
        PrintError(args.Picture, e.Message);
        return kExitFailure;
    }
    return kExitSuccess;
}
