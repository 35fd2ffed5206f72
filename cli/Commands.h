// The subcommands of vellumstamp, each over its parsed arguments. Each
// returns the exit status: 0 success, 1 when some input failed, 2 when the
// arguments cannot be carried out as given (bad usage).
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A text mark's words on the command line.
struct TTextArgs {
    std::string Text;
    std::string Font = "DejaVu Sans";
    int Size = 48;
    std::string Colour = "FFFFFF";
    std::optional<std::string> Outline;
};

struct TStampArgs {
    std::vector<std::string> Inputs; // files, folders, "-" for standard input
    bool Recursive = false;
    std::string OutputDir; // empty with InPlace; "-" for standard output
    bool InPlace = false;
    bool FollowLinks = false; // in place, a link's target is replaced
    bool Force = false;
    bool SkipExisting = false;
    bool DryRun = false;
    std::string NameTemplate = "{stem}.{ext}";
    std::string Format; // empty: each input's own type where we write it, else PNG
    int Quality = 90;
    bool Lossless = false; // WebP, AVIF and JPEG XL
    bool Recompress = false; // JPEG to JPEG re-encoded whole, not block by block
    bool Strip = false; // no metadata written
    bool AcceptDamaged = false; // a JPEG cut short or corrupt is stamped, with a warning
    std::string WatermarkFile; // empty: the desktop program's
    std::optional<TTextArgs> Text; // a text mark instead of a watermark file
    std::string OptionsFile; // empty: the desktop program's
    std::optional<std::string> Position; // also "tile"
    std::optional<std::string> Margin; // "N" pixels or "N%"
    std::optional<int> Merge;
    std::optional<std::string> Transparency;
    std::optional<std::string> Cross;
    std::optional<double> Scale; // percent of the picture's width
    std::optional<std::string> Filter;
    bool Fit = true;
    std::optional<int> Spacing;
    int Jobs = 0; // 0: one per processor
    bool Progress = true;
};

struct TConvertArgs {
    std::string Input;
    std::string Output;
    bool Force = false;
    int Quality = 90;
    bool Lossless = false; // WebP, AVIF and JPEG XL
};

struct TResizeArgs : TConvertArgs {
    std::string Filter;
    int Width = 0;
    int Height = 0;
};

struct TTurnArgs : TConvertArgs {
    bool Left = true;
};

struct TWmkMakeArgs {
    std::string Picture; // or Text
    std::optional<TTextArgs> Text;
    std::string Output;
    bool Force = false;
    std::optional<int> Left, Top, Width, Height;
    std::string Style = "proportional";
    std::string FrameColor = "clRed";
};

int RunStamp(const TStampArgs& args);
int RunConvert(const TConvertArgs& args);
int RunResize(const TResizeArgs& args);
int RunTurn(const TTurnArgs& args);
int RunWmkShow(const std::string& file);
int RunWmkPicture(const std::string& file, const TConvertArgs& output);
int RunWmkMake(const TWmkMakeArgs& args);

// The command line: parses argv and runs the chosen subcommand.
int RunVellumstamp(int argc, char** argv);
