/*
 * Derives the paths of the program's own files from the path of the running executable. Each
 * request takes the current program path or its override, tests that folder, then keeps it or
 * switches to the configuration folder. No result is cached, so a new override counts from the
 * next call.
 */
#include "persist/AppFiles.h"

#include "platform/core/SysUtils.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace
{

std::string& Override()
{
    static std::string path;
    return path;
}

std::string ConfigFolder()
{
    // Relative values are invalid by the XDG rules and are ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::filesystem::path(home) / ".config";
    else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        base = std::filesystem::path(user->pw_dir) / ".config";
    // With no base found, this is a relative path.
    return (base / "vellumstamper").string();
}

} // namespace

std::string ProgramFilePath()
{
    if (!Override().empty())
        return Override();
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // The bare name has no folder, so ProgramFileWithExt then uses the current directory.
    return error ? std::string("vellumstamper") : path.string();
}

void SetProgramPathOverride(const std::string& path)
{
    Override() = path;
}

std::string InstalledProgramFolder()
{
    return VS_INSTALL_BINDIR;
}

std::string ProgramFileWithExt(const std::string& extension)
{
    const std::filesystem::path program = ProgramFilePath();
    std::filesystem::path folder = program.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    // Canonical forms make a symlinked or differently spelled folder compare equal.
    const bool installed = std::filesystem::weakly_canonical(folder, error)
        == std::filesystem::weakly_canonical(InstalledProgramFolder(), error);
    // Creating a file in a folder needs both write and search permission.
    if (!installed && ::access(folder.c_str(), W_OK | X_OK) == 0)
        return ChangeFileExt(program.string(), extension);
    const std::string config = ConfigFolder();
    std::filesystem::create_directories(config, error); // a failure shows at the first write
    // For example, /usr/bin/foo with ".ini" becomes foo.ini in the configuration folder.
    return ChangeFileExt(config + "/" + program.filename().string(), extension);
}

std::string OptionsFilePath()
{
    return ProgramFileWithExt(".ini");
}

std::string OpeningWatermarkPath()
{
    return ProgramFileWithExt(".wmk");
}
