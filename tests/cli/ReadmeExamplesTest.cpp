// Every vellumstamp example in the README, run as written by a shell, once
// on small pictures (smaller than the watermark's designed place) and once
// on large ones, each example in a fresh copy of the folder it expects.
#include "CliTestSupport.h"

#include "cli/WatermarkPanel.h"
#include "persist/persistit.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/imageformats/files/Encoders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace cli_testing;
using testing_support::PatternBitmap;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace
{

const fs::path kSourceDir = fs::path(VS_FIXTURES_DIR).parent_path().parent_path();

// The README's section on vellumstamp: from its heading to the next one.
std::string ReadmeSection(const std::string& readme)
{
    const size_t start = readme.find("## vellumstamp");
    const size_t end = readme.find("\n## ", start + 1);
    return start == std::string::npos
        ? ""
        : readme.substr(start, end == std::string::npos ? end : end - start + 1);
}

// The commands of the section's shell blocks, continuation lines joined,
// comments left out.
std::vector<std::string> Examples(const std::string& section)
{
    std::vector<std::string> commands;
    std::istringstream lines(section);
    std::string line, pending;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = line == "```sh";
            continue;
        }
        if (!inBlock || line.empty() || line[0] == '#')
            continue;
        if (line.back() == '\\') {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        commands.push_back(pending + line);
        pending.clear();
    }
    return commands;
}

// The last word of a command that writes one file, which must not exist before it runs.
std::string OutputWord(const std::string& command)
{
    for (const char* writer : { "convert ", "resize ", "turn ", "wmk picture ", "wmk make " })
        if (command.find(std::string("vellumstamp ") + writer) != std::string::npos)
            return command.substr(command.find_last_of(' ') + 1);
    return "";
}

// The folder the examples expect: photos of several types (one folder down
// too), scans, a logo and its watermark file, the desktop program's
// watermark file in the home folder, single pictures, and stand-ins for
// the Wayland clipboard tools.
void MakeExampleFolder(const fs::path& root, int width, int height)
{
    auto picture = [&](const std::string& name, TOutputFormat format, int w, int h) {
        fs::create_directories((root / name).parent_path());
        WriteFile(root / name, EncodeImage(PatternBitmap(w, h), format, 85));
    };
    picture("photos/a.jpg", TOutputFormat::Jpeg, width, height);
    picture("photos/b.jpg", TOutputFormat::Jpeg, height, width);
    picture("photos/c.png", TOutputFormat::Png, width + 7, height - 3);
    picture("photos/d.tif", TOutputFormat::Tiff, width / 2 + 1, height / 2 + 1);
    WriteFile(root / "photos/e.bmp", EncodeBmp(PatternBitmap(width, height, pf8bit)));
    WriteFile(root / "photos/f.tga", EncodeTga(PatternBitmap(width - 5, height + 5)));
    picture("photos/2025/g.jpg", TOutputFormat::Jpeg, width, height);
    picture("photos/2025/h.png", TOutputFormat::Png, width / 3 + 1, height / 3 + 1);
    picture("scans/s1.tif", TOutputFormat::Tiff, width, height);
    picture("scans/s2.tif", TOutputFormat::Tiff, height, width);
    picture("big.jpg", TOutputFormat::Jpeg, width, height);
    WriteFile(root / "portrait.bmp", EncodeBmp(PatternBitmap(height, width)));
    fs::copy_file(fs::path(VS_FIXTURES_DIR) / "imageformats/im_rgb.pcx", root / "old.pcx");
    // A logo with a white ground, as its watermark file and as a picture.
    TBitmap logo = testing_support::SolidBitmap(120, 40, clWhite);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 110; ++x)
            logo.SetPixel(x, y, RGB(200, 30, 60));
    WriteFile(root / "logo.png", EncodeImage(logo, TOutputFormat::Png));
    TWatermarkPanel panel;
    panel.Design();
    panel.Picture.SetGraphic(&logo);
    panel.Width = logo.Width();
    panel.Height = logo.Height();
    Tpersistit((root / "logo.wmk").string(), panel).SavePanel();
    fs::create_directories(root / "home/.config/vellumstamper");
    fs::copy_file(root / "logo.wmk", root / "home/.config/vellumstamper/vellumstamper.wmk");
    // wl-paste gives a picture, wl-copy keeps what it is given.
    picture("clipboard.png", TOutputFormat::Png, width, height);
    fs::create_directories(root / "bin");
    WriteText((root / "bin/wl-paste").string(), "#!/bin/sh\ncat clipboard.png\n");
    WriteText((root / "bin/wl-copy").string(), "#!/bin/sh\ncat > clipboard-copy\n");
    for (const char* tool : { "bin/wl-paste", "bin/wl-copy" })
        fs::permissions(root / tool, fs::perms::owner_all);
}

struct TShellRun {
    int ExitCode = -1;
    std::string Err;
};

TShellRun RunShell(const std::string& command, const fs::path& folder, const fs::path& tools)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH",
        QString::fromStdString(std::string(VS_BINARY_DIR) + "/cli:" + tools.string() + ":")
            + env.value("PATH"));
    env.insert("HOME", QString::fromStdString((folder / "home").string()));
    env.remove("XDG_CONFIG_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start("/bin/sh", { "-c", QString::fromStdString(command) });
    process.waitForFinished(300000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardError().toStdString() };
}

// Lines on standard error other than the notes a successful run may give.
std::string Complaints(const std::string& err)
{
    std::istringstream lines(err);
    std::string line, out;
    while (std::getline(lines, line))
        if (line.find("to fit the picture") == std::string::npos && !line.ends_with(" skipped, 0 failed"))
            out += line + "\n";
    return out;
}

} // namespace

TEST(ReadmeExamples, TheSectionFileIsTheReadmesSection)
{
    const std::string readme = ReadText((kSourceDir / "README.md").string());
    const std::string section = ReadText((kSourceDir / "cli/README-section.md").string());
    ASSERT_FALSE(section.empty());
    EXPECT_EQ(ReadmeSection(readme).substr(0, section.size()), section);
}

TEST(ReadmeExamples, EveryExampleRunsOnSmallAndLargePictures)
{
    const std::vector<std::string> examples
        = Examples(ReadmeSection(ReadText((kSourceDir / "README.md").string())));
    ASSERT_GE(examples.size(), 12u);
    TempDir dir;
    struct Round {
        const char* name;
        int width, height;
    };
    for (const Round round : { Round { "small", 300, 225 }, Round { "large", 2400, 1600 } }) {
        const fs::path fixture = dir.Path() / round.name;
        MakeExampleFolder(fixture, round.width, round.height);
        int n = 0;
        for (const std::string& command : examples) {
            SCOPED_TRACE(std::string(round.name) + ": " + command);
            const fs::path folder = dir.Path() / (std::string(round.name) + std::to_string(++n));
            fs::copy(fixture, folder, fs::copy_options::recursive);
            if (const std::string output = OutputWord(command); !output.empty())
                fs::remove(folder / output);
            const TShellRun run = RunShell(command, folder, folder / "bin");
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(Complaints(run.Err), "");
            if (command.find("-o stamped") != std::string::npos
                && command.find("--dry-run") == std::string::npos) {
                EXPECT_TRUE(fs::is_directory(folder / "stamped") && !fs::is_empty(folder / "stamped"));
            }
            if (command.find("wl-copy") != std::string::npos) {
                const std::vector<uint8_t> copied = ReadFile(folder / "clipboard-copy");
                ASSERT_GT(copied.size(), 8u);
                EXPECT_EQ(std::string(copied.begin() + 1, copied.begin() + 4), "PNG");
            }
            fs::remove_all(folder);
        }
    }
}
