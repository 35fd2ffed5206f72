/*
 * Carries out the commands that handle one file, and returns the exit status of each. Convert,
 * resize and turn share one path: settle the output type, read and decode the source, apply the
 * command's change, write the result with its metadata. The wmk commands go through a watermark
 * panel object, which is filled from a file to be listed or to yield its picture, or filled from
 * arguments to be written. Exceptions are caught close to the work and become one error line and a
 * failure status, while bad names and words give the usage status.
 */
#include "cli/Commands.h"

#include "cli/CommandSupport.h"

#include "cli/Batch.h"
#include "cli/Inputs.h"
#include "cli/OutputFile.h"
#include "cli/Settings.h"
#include "cli/WatermarkPanel.h"
#include "imaging/Resample.h"
#include "imaging/Turn.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/PictureFile.h"
#include "stamp/TextMark.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace
{

// A picture read from a file through the reader its first bytes call for.
void LoadPicture(const std::string& fileName, TPicture& picture)
{
    LoadInput(NamedInput(fileName), {}, picture);
}

// ---------------------------------------------------------------------------
// wmk show

std::string DescribePicture(const TPicture& picture, const std::vector<uint8_t>& data)
{
    // The block starts with the graphic's class name as a short string.
    std::string className;
    // The first byte is the length, and the bytes 7, "TBitmap" give "TBitmap". The length is cut
    // to what is really there, so a damaged count cannot read past the end.
    if (!data.empty())
        className.assign(data.begin() + 1, data.begin() + 1 + std::min<size_t>(data[0], data.size() - 1));
    const TGraphic* graphic = picture.Graphic();
    // Without a graphic the name from the data is all that can be shown; otherwise the object's
    // own class name is used.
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

// The panel is needed because a picture is described from the graphic already loaded into it, not
// decoded again from the bytes. This relies on being called after the value has been applied.
std::string DescribeValue(const TWatermarkPanel& panel, const TPropInfo& info, const TPropValue& value)
{
    // A value holds either bytes, meaning a picture, or a number, whose wording depends on the
    // kind of property.
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value))
        return DescribePicture(panel.Picture, *bytes);
    const int64_t v = std::get<int64_t>(value);
    switch (info.kind) {
    case TPropKind::Boolean:
        return v != 0 ? "True" : "False";
    case TPropKind::Enumeration:
        // A number outside the known names, as a damaged file may hold, is printed as it is.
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

// Matches each style name with and without its first two letters. The position in the name table
// becomes the enum value, so table and enum must keep the same order.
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

// Tries the strictest reading first: six hex digits, then a full name such as "clRed", then the
// text with "cl" put before it, so that "red" is looked up as "clred".
std::optional<TColor> ColourByName(const std::string& text)
{
    if (auto colour = ParseHexColour(text))
        return colour;
    if (auto colour = IdentToColor(text))
        return colour;
    return IdentToColor("cl" + text);
}

// For pictures that have no source file to take metadata from. `subject` is the name that errors
// are reported under, which need not be the output's.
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
    // Settled before the input is opened, so a wrong output name costs no decoding and counts as
    // bad usage, not as a failure.
    const auto format = RequireOutputFormat(args.Output);
    if (!format)
        return kExitUsage;
    try {
        TSourceFile source = OpenSource(NamedInput(args.Input), {}, true);
        // Remarks, not failures: they are printed like errors, but the work goes on and the status
        // stays that of success. The second loop reports what the chosen type cannot hold.
        for (const std::string& note : source.Metadata.Notes())
            PrintError(args.Input, note);
        for (const std::string& note : source.Metadata.LeftOutOf(*format))
            PrintError(args.Input, note);
        // Reading, changing and encoding all happen inside the try block, so a `change` may throw
        // to refuse a picture.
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
        // Rendered with alpha first; the types other than PNG are then brought down to 24 bits.
        bitmap = RenderTextMark(TextStyle(text));
        if (*format != TOutputFormat::Png)
            bitmap.SetPixelFormat(pf24bit);
    } catch (...) {
        PrintError(output, CaughtMessage());
        return kExitFailure;
    }
    // Quality and the lossless choice keep their defaults, as wmk make has no options for them.
    TConvertArgs args;
    args.Output = output;
    args.Force = force;
    return WriteImage(output, bitmap, args, *format);
}

} // namespace

int RunConvert(const TConvertArgs& args)
{
    // Changes nothing about the pixels; reading and writing do the work. It is the one command
    // that asks for alpha to be kept where the output type can hold it.
    return ConvertFile(
        args, [](TBitmap bitmap) { return bitmap; }, true);
}

int RunResize(const TResizeArgs& args)
{
    const int filter = FindResampleFilter(args.Filter);
    // The last argument is left at false, so the source arrives with 24 bits, the same depth as
    // the target made here.
    return ConvertFile(args, [&](TBitmap source) {
        // Refuses a bad size before any memory is taken for it; the exception ends up as
        // ConvertFile()'s error line.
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
        // The turned bitmap comes back behind a pointer that lasts only for this statement, so its
        // contents are moved out and not copied.
        return std::move(*(args.Left ? TurnBitmapLeft(source) : TurnBitmapRight(source)));
    });
}

// Works in two steps: the file is unpacked into a stream, then the stream is read into a panel
// that reports each entry. A failure in the first step prints nothing on standard output.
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
        // Standard output is buffered and standard error is not: without this, the error could
        // appear before the entries that were read ahead of it.
        std::fflush(stdout);
        PrintError(file, CaughtMessage());
        return kExitFailure;
    }
    // Printed only when the stream was read to its end, so its absence marks a listing that was
    // cut short.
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
        // Thrown inside the block so that a file without a picture is reported just like one that
        // cannot be read.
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
    // When both words are wrong, only the style is reported.
    if (!style || !frameColour) {
        PrintError(style ? args.FrameColor : args.Style,
            style ? "not a colour (RRGGBB or a name such as clRed)" : "not a drawing style");
        return kExitUsage;
    }
    // As the desktop program's save dialog does, a name without an extension gets ".wmk".
    std::string output = args.Output;
    // "logo" becomes "logo.wmk", while "logo.png" stays and, with --text, selects the picture
    // branch below.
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
            // JPEGs, icons and metafiles are drawn into a 24-bit bitmap; a picture that is a
            // bitmap already goes in as it is, which lets the text mark keep its alpha.
            const TBitmap bitmap = TakeBitmap24(picture);
            panel.Picture.SetGraphic(&bitmap);
        } else {
            panel.Picture.Assign(&picture);
        }
    } catch (...) {
        PrintError(args.Text ? output : args.Picture, CaughtMessage());
        return kExitFailure;
    }
    // Comes after the picture has been put in the panel, because the default sizes are read from
    // it. A picture 300 wide with --width 200 gets a frame; with no size options picture and panel
    // are equal and there is none.
    panel.Left = args.Left.value_or(0);
    panel.Top = args.Top.value_or(0);
    panel.Width = args.Width.value_or(panel.Picture.Width());
    panel.Height = args.Height.value_or(panel.Picture.Height());
    panel.Picture_Style = *style;
    panel.Frame_Color = *frameColour;
    // The frame marks a watermark larger than its panel, as the desktop program sets it.
    panel.Frame = panel.Picture.Width() > panel.Width || panel.Picture.Height() > panel.Height;
    try {
        // The whole file is built in memory first, so an error while building it leaves nothing on
        // disk and an existing output untouched.
        TMemoryStream compressed;
        WriteWatermarkFile(compressed, panel);
        WriteFileAtomically(output, compressed.Bytes(), ReplaceRule(false, args.Force));
    } catch (...) {
        PrintError(args.Picture, CaughtMessage());
        return kExitFailure;
    }
    return kExitSuccess;
}
