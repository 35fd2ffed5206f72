/*
 * Turns the input arguments into one flat list, each entry with its reader and the reason, if any,
 * that it cannot be read. ExpandInputs keeps the order of the arguments: "-" is read whole into
 * the caller's buffer, a folder goes through AddFolder, and any other name through NamedInput.
 * AddFolder filters and sorts what it finds and counts what it leaves out by kind. Duplicates
 * stay: a file both named and found in a folder is listed twice.
 */
#include "cli/Inputs.h"

#include "platform/core/Exception.h"
#include "platform/core/FileIo.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Picture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Standard input to its end; a pipe has no size to map, so it is read in
// pieces. Reading stops one byte past the bound (`yes` never ends). The
// pieces are joined only once the end is seen: a growing buffer would leave
// each smaller copy behind in the heap and hold several times the bound.
std::vector<uint8_t> ReadStandardInput()
{
    constexpr size_t kLimit = static_cast<size_t>(kMaxImageFileBytes) + 1;
    constexpr size_t kPiece = size_t { 16 } << 20;
    std::vector<std::vector<uint8_t>> pieces;
    size_t total = 0;
    uint8_t buffer[65536];
    for (;;) {
        // Were the bound 100, kLimit would be 101: after 100 bytes one more is asked for, and
        // getting 0 means a full-size input, getting 1 an oversized one. The count asked for never
        // reaches 0, which would look like the end.
        const ssize_t got = ReadSome(STDIN_FILENO, buffer, std::min(sizeof buffer, kLimit - total));
        if (got < 0)
            throw EReadError(std::string("Cannot read standard input. ") + std::strerror(errno));
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
        if (total == kLimit)
            throw EReadError("Standard input is too large");
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            if (pieces.empty() || pieces.back().size() == kPiece)
                pieces.emplace_back().reserve(kPiece);
            // A read may straddle two pieces: with room for 10 and 30 bytes read, 10 fill the last
            // piece and the next pass opens a new one for 20.
            const size_t n = std::min(static_cast<size_t>(got) - at, kPiece - pieces.back().size());
            pieces.back().insert(pieces.back().end(), buffer + at, buffer + at + n);
            at += n;
        }
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(total);
    for (std::vector<uint8_t>& piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        // Frees the piece as soon as it is copied; clear() would keep its capacity.
        std::vector<uint8_t>().swap(piece);
    }
    return bytes;
}

bool Hidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Compares identity, not spelling, so "out" and "./out" match. Only the folder itself matches, not
// what lies below it. A failed comparison, as when the folder does not exist yet, counts as no
// match.
bool Within(const fs::path& path, const fs::path& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    return fs::equivalent(path, folder, error);
}

// What a file found in a folder is counted as when it is no picture.
std::string SkippedKind(const fs::path& path)
{
    const std::string ext = LowerCase(ExtractFileExtNoDot(path.filename().string()));
    return ext.empty() ? "without extension" : "." + ext;
}

void AddFolder(const fs::path& folder, bool recursive, const fs::path& skipFolder, std::vector<TInput>& out,
    TSkippedFiles& skipped)
{
    std::vector<TInput> found;
    std::error_code error;
    auto addFile = [&](const fs::path& path) {
        std::error_code e;
        if (fs::is_directory(path, e)) {
            // A recursive iterator goes down by itself, so a sub-folder counts as skipped only in
            // a flat walk.
            if (!recursive)
                ++skipped["sub-folder"];
            return;
        }
        if (!fs::is_regular_file(path, e)) {
            ++skipped["not a file"];
            return;
        }
        TInput input;
        input.Path = path.string();
        // For the folder "in", "in/a/b.png" gives "a", while "in/b.png" gives ".", stored as
        // empty.
        input.Folder = path.parent_path().lexically_relative(folder).lexically_normal().string();
        if (input.Folder == ".")
            input.Folder.clear();
        const std::vector<uint8_t> head = ReadHead(path.string());
        input.Reader = ReaderForFile(head, input.Path);
        input.Unreadable = UnreadableReason(input.Path);
        // An unreadable file stays in the list even without a known format, so that its reason
        // travels with it instead of vanishing into the skipped counts.
        if (!input.Unreadable.empty() || TPicture::FindFileFormat(input.Reader) != nullptr)
            found.push_back(std::move(input));
        else
            ++skipped[SkippedKind(path)];
    };
    if (recursive) {
        fs::recursive_directory_iterator it(folder, error), end;
        for (; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (Hidden(path) || Within(path, skipFolder)) {
                if (Hidden(path))
                    ++skipped["hidden"];
                // Must come before the next increment, or the walk would enter the hidden or
                // skipped folder.
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                // A failed is_directory would otherwise end the loop and be thrown below as a
                // failure of the whole folder.
                error.clear();
                continue;
            }
            addFile(path);
        }
    } else {
        fs::directory_iterator it(folder, error), end;
        for (; !error && it != end; it.increment(error)) {
            if (Hidden(it->path()))
                ++skipped["hidden"];
            else if (!Within(it->path(), skipFolder))
                addFile(it->path());
        }
    }
    // Both loops stop at the first error, so a walk that breaks off throws before out receives a
    // partial list.
    if (error)
        throw EFOpenError(
            Format("Cannot read the folder \"%s\". %s", folder.string().c_str(), error.message().c_str()));
    // Directory order is unspecified; sorting makes it repeatable, and sorting found rather than
    // out leaves earlier arguments in place.
    std::sort(found.begin(), found.end(), [](const TInput& a, const TInput& b) { return a.Path < b.Path; });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

} // namespace

std::vector<TInput> ExpandInputs(const std::vector<std::string>& args, bool recursive,
    const std::string& skipFolder, std::vector<uint8_t>& standardInput, TSkippedFiles& skipped)
{
    std::vector<TInput> inputs;
    bool readStandardInput = false;
    for (const std::string& arg : args) {
        if (arg == kStandardStream) {
            // The stream is used up by the first "-", and there is one buffer for its bytes.
            if (readStandardInput)
                throw EFOpenError("Standard input (-) can be read only once");
            readStandardInput = true;
            standardInput = ReadStandardInput();
            inputs.push_back({ arg, "", ReaderBySignature(standardInput), UnreadableReason("") });
            continue;
        }
        std::error_code error;
        // A path that does not exist gives false here and goes on to NamedInput.
        if (fs::is_directory(arg, error)) {
            AddFolder(arg, recursive, skipFolder, inputs, skipped);
            continue;
        }
        // A file named directly is always tried, so what is wrong with it is reported.
        inputs.push_back(NamedInput(arg));
    }
    return inputs;
}
