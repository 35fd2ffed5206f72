/*
 * Turns command-line values into what the commands work with, and words their errors.
 */
#include "cli/CommandSupport.h"

#include "cli/Batch.h"
#include "cli/Naming.h"
#include "cli/Settings.h"

#include <cstdio>

void PrintError(const std::string& subject, const std::string& reason)
{
    std::fprintf(stderr, "%s\n", ErrorLine(subject, reason).c_str());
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

TTextMarkStyle TextStyle(const TTextArgs& args)
{
    TTextMarkStyle style;
    style.Text = args.Text;
    style.Font = args.Font;
    style.Size = args.Size;
    // Dereferenced without a test: the text must already have passed the command line's colour
    // check or be a default that parses. The same goes for the outline below.
    style.Colour = *ParseHexColour(args.Colour);
    if (args.Outline)
        style.Outline = *ParseHexColour(*args.Outline);
    return style;
}
