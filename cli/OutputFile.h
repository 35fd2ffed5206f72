// Writing a finished file without ever leaving a half-written one under its
// name: the bytes go to a temporary file in the same folder, which is then
// renamed over the name in one step.
#pragma once

#include "platform/core/Exception.h"

#include <cstdint>
#include <span>
#include <string>

// Raised instead of replacing a file that exists.
class EFileExists : public EFCreateError
{
public:
    explicit EFileExists(const std::string& fileName)
        : EFCreateError("\"" + fileName + "\" exists; use --force to replace it")
        , FileName(fileName)
    {
    }
    std::string FileName;
};

enum class TReplace {
    Never, // an existing file is an error ("... exists")
    Always, // an existing file is replaced; its permissions are kept
};

// Writes `bytes` as fileName. Raises EFCreateError naming the file and the
// system's reason; on failure the temporary file is removed and any existing
// file is left as it was.
void WriteFileAtomically(const std::string& fileName, std::span<const uint8_t> bytes, TReplace replace);

// Reads the process's file-creation mask once; call before threads start.
void CaptureUmask();
