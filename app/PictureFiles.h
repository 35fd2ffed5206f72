// Picture files as the windows take them: every kind of graphic becomes a
// bitmap, and what a picture leaves transparent comes in as the white it is
// drawn over, as an icon's transparent parts do. "Auto select color" can then
// key it out.
#pragma once

#include <string>

class TPicture;

// An error about a file: "\"NAME\" WHAT: REASON", as every message about a
// file the windows read or write has it.
[[noreturn]] void FailNamingFile(
    const std::string& fileName, const std::string& what, const std::string& reason);

// Reads the file with the reader its extension names. The picture keeps its
// former graphic when that fails (the error goes to the caller).
void LoadPictureFile(TPicture& picture, const std::string& fileName);
