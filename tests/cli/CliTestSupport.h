// Running the real vellumstamp program from the tests, and the files they
// feed it.
#pragma once

#include "platform/graphics/Bitmap.h"
#include "support/TestImages.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cli_testing
{

struct TRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

enum class TUser { Same, Unprivileged };

// The program built beside the tests.
std::string CliProgram();

// Runs the program built beside the tests with these arguments in `folder`.
// Unprivileged: when the tests run as root, the program runs as "nobody",
// for whom file permissions hold.
TRun RunCli(
    const std::vector<std::string>& args, const std::filesystem::path& folder, TUser user = TUser::Same);
// The same with its address space limited to this many bytes: memory the
// program would take beyond them fails to be allocated. With peakKiB, its
// peak resident size is measured too.
TRun RunCliWithin(const std::vector<std::string>& args, const std::filesystem::path& folder,
    int64_t addressSpaceBytes, int64_t* peakKiB = nullptr);
// The same with these bytes on its standard input.
TRun RunCliWithInput(const std::vector<std::string>& args, const std::filesystem::path& folder,
    const std::vector<uint8_t>& input);

// Runs another program (a third-party tool: exiv2, Pillow's Python) in `folder`.
TRun RunTool(
    const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// An uncompressed 24-bit Truevision file, top-down: a type we read but do not write.
std::vector<uint8_t> EncodeTga(const TBitmap& bitmap);

using testing_support::FileNames;

} // namespace cli_testing
