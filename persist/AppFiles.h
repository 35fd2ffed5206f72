// Where the program keeps its files: beside the program file, with the
// program's name and their own extension; or, when the program's folder does
// not accept new files or is the folder the build installs programs into (an
// installed program, even when run by root), in the user's configuration
// folder ($XDG_CONFIG_HOME/vellumstamper/, by default ~/.config/vellumstamper/).
#pragma once

#include <string>

// The program file's full path (/proc/self/exe), or the path set by
// SetProgramPathOverride.
std::string ProgramFilePath();

// Takes `path` as the program file's path from now on; empty goes back to
// the real one. Lets tests keep their files in a folder of their own.
void SetProgramPathOverride(const std::string& path);

// The folder this build installs its programs into (/usr/bin for the package).
std::string InstalledProgramFolder();

// The program's path with its extension replaced by `extension` ("." included),
// in the program's folder or in the configuration folder (created when missing).
std::string ProgramFileWithExt(const std::string& extension);

// The options file (".ini") and the opening watermark file (".wmk").
std::string OptionsFilePath();
std::string OpeningWatermarkPath();
