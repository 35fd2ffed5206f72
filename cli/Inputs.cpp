#include "cli/Inputs.h"

#include "platform/core/Exception.h"
#include "platform/core/FileIo.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/modern/ModernReaders.h"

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

// A signature: bytes at an offset, and the readers' extensions of that type
// (the first is the one used when the name says nothing of it).
struct TSignature {
    std::string_view Bytes;
    size_t Offset;
    std::array<const char*, 4> Extensions;
};

using namespace std::string_view_literals;

// Only signatures that no other type we read can start with. Truevision,
// Dr. Halo, Alias and fax files have none and go by their extension.
const TSignature kSignatures[] = {
    { "\x89PNG\r\n\x1a\n"sv, 0, { "png" } },
    { "\xFF\xD8\xFF"sv, 0, { "jpg", "jpeg", "jpe", "jfif" } },
    { "GIF87a"sv, 0, { "gif" } },
    { "GIF89a"sv, 0, { "gif" } },
    { "BM"sv, 0, { "bmp", "dib", "rle" } },
    { "II*\0"sv, 0, { "tif", "tiff" } },
    { "MM\0*"sv, 0, { "tif", "tiff" } },
    { "8BPS"sv, 0, { "psd", "pdd" } },
    { "Paint Shop Pro Image File\n\x1a"sv, 0, { "psp" } },
    { "\x01\xDA"sv, 0, { "sgi", "rgb", "rgba", "bw" } },
    { "\x00\x00\x01\x00"sv, 0, { "ico" } },
    { "\x19\x91"sv, 0, { "pic", "cel" } },
    { " EMF"sv, 40, { "emf" } },
    { "\xD7\xCD\xC6\x9A"sv, 0, { "wmf" } },
    { "%!PS"sv, 0, { "eps" } },
    { "\xC5\xD0\xD3\xC6"sv, 0, { "eps" } },
    { "PCD_IPI"sv, 2048, { "pcd" } },
    { "WEBPVP8"sv, 8, { "webp" } }, // after "RIFF" and the size: VP8, VP8L or VP8X
    { "\xFF\x0A"sv, 0, { "jxl" } },
    { "\0\0\0\x0CJXL \r\n\x87\n"sv, 0, { "jxl" } },
};

// Whether the head holds these bytes (none never match) at the offset.
bool BytesAt(std::span<const uint8_t> head, size_t offset, std::string_view bytes)
{
    return !bytes.empty() && head.size() >= offset + bytes.size()
        && std::memcmp(head.data() + offset, bytes.data(), bytes.size()) == 0;
}

bool Matches(std::span<const uint8_t> head, const TSignature& s)
{
    return BytesAt(head, s.Offset, s.Bytes);
}

// Portable anymaps ("P1" to "P6" and a space) and ZSoft files (0x0A, a
// version, encoding 1) have short signatures, checked by their rules, and
// HEIF files a list of brands.
const TSignature kAnymap { ""sv, 0, { "ppm", "pgm", "pbm" } };
const TSignature kZsoft { ""sv, 0, { "pcx", "pcc", "scr" } };
// HEIF files name their kind by the brands of their "ftyp" box.
const TSignature kAvif { ""sv, 0, { "avif" } };
const TSignature kHeif { ""sv, 0, { "heic", "heif", "hif" } };

const std::array<const char*, 4>* ShortSignature(std::span<const uint8_t> head)
{
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && head[2] != 0
        && std::strchr(" \t\r\n#", head[2]) != nullptr)
        return &kAnymap.Extensions;
    if (head.size() >= 3 && head[0] == 0x0A && head[1] <= 5 && head[1] != 1 && head[2] == 1)
        return &kZsoft.Extensions;
    if (IsAvifFile(head))
        return &kAvif.Extensions;
    if (IsHeifFile(head))
        return &kHeif.Extensions;
    return nullptr;
}

const std::array<const char*, 4>* SignatureTypes(std::span<const uint8_t> head)
{
    for (const TSignature& s : kSignatures)
        if (Matches(head, s))
            return &s.Extensions;
    return ShortSignature(head);
}

// Raw files are TIFF-like or of their maker's own making: known by name only.
const std::string_view kCameraRawExtensions[]
    = { "3fr", "arw", "cr2", "cr3", "crw", "dcr", "dng", "erf", "iiq", "kdc", "mef", "mos", "mrw", "nef",
          "nrw", "orf", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f" };

constexpr size_t kHeadBytes = 4096;

// The file's first bytes; none when it cannot be read (a FIFO, a device or a
// folder among them, refused without waiting): loading it reports why.
std::vector<uint8_t> ReadHead(const fs::path& path)
{
    std::vector<uint8_t> head(kHeadBytes);
    try {
        TFileStream in(path.string(), fmOpenRead | fmShareDenyNone);
        head.resize(static_cast<size_t>(std::max<int64_t>(in.Read(head.data(), kHeadBytes), 0)));
    } catch (const Exception&) {
        head.clear();
    }
    return head;
}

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
            const size_t n = std::min(static_cast<size_t>(got) - at, kPiece - pieces.back().size());
            pieces.back().insert(pieces.back().end(), buffer + at, buffer + at + n);
            at += n;
        }
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(total);
    for (std::vector<uint8_t>& piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        std::vector<uint8_t>().swap(piece);
    }
    return bytes;
}

bool Hidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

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
        input.Folder = path.parent_path().lexically_relative(folder).lexically_normal().string();
        if (input.Folder == ".")
            input.Folder.clear();
        const std::vector<uint8_t> head = ReadHead(path);
        input.Reader = ReaderForFile(head, input.Path);
        input.Unreadable = UnreadableReason(input.Path);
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
                if (it->is_directory(error))
                    it.disable_recursion_pending();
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
    if (error)
        throw EFOpenError(
            Format("Cannot read the folder \"%s\". %s", folder.string().c_str(), error.message().c_str()));
    std::sort(found.begin(), found.end(), [](const TInput& a, const TInput& b) { return a.Path < b.Path; });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

} // namespace

std::string ReaderBySignature(std::span<const uint8_t> head)
{
    const auto* types = SignatureTypes(head);
    return types != nullptr ? (*types)[0] : "";
}

std::string ReaderForFile(std::span<const uint8_t> head, const std::string& fileName)
{
    const std::string named = LowerCase(ExtractFileExtNoDot(fileName));
    const auto* types = SignatureTypes(head);
    if (types == nullptr)
        return named;
    for (const char* type : *types)
        if (type != nullptr && named == type)
            return named;
    return (*types)[0];
}

std::string UnreadableReason(const std::string& fileName)
{
    const std::string ext = LowerCase(ExtractFileExtNoDot(fileName));
    if (std::find(std::begin(kCameraRawExtensions), std::end(kCameraRawExtensions), ext)
        != std::end(kCameraRawExtensions))
        return "a camera raw file, which cannot be read; export it as JPEG or TIFF first";
    return "";
}

std::vector<TInput> ExpandInputs(const std::vector<std::string>& args, bool recursive,
    const std::string& skipFolder, std::vector<uint8_t>& standardInput, TSkippedFiles& skipped)
{
    std::vector<TInput> inputs;
    bool readStandardInput = false;
    for (const std::string& arg : args) {
        if (arg == kStandardStream) {
            if (readStandardInput)
                throw EFOpenError("Standard input (-) can be read only once");
            readStandardInput = true;
            standardInput = ReadStandardInput();
            inputs.push_back({ arg, "", ReaderBySignature(standardInput), UnreadableReason("") });
            continue;
        }
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            AddFolder(arg, recursive, skipFolder, inputs, skipped);
            continue;
        }
        // A file named directly is always tried, so what is wrong with it is reported.
        inputs.push_back(NamedInput(arg));
    }
    return inputs;
}

TInput NamedInput(const std::string& fileName)
{
    const std::vector<uint8_t> head = ReadHead(fileName);
    return { fileName, "", ReaderForFile(head, fileName), UnreadableReason(fileName) };
}

void CheckReadable(const TInput& input)
{
    if (!input.Unreadable.empty())
        throw EInvalidGraphic(input.Unreadable);
}

void LoadInput(const TInput& input, const std::vector<uint8_t>& standardInput, TPicture& picture)
{
    CheckReadable(input);
    if (input.Path == kStandardStream) {
        if (input.Reader.empty())
            throw EInvalidGraphic("Standard input holds no picture of a type known by its first bytes");
        picture.LoadFromBytes(standardInput, input.Reader, "standard input");
    } else {
        picture.LoadFromFile(input.Path, input.Reader);
    }
    if (picture.Graphic() == nullptr || picture.Graphic()->Empty())
        throw EInvalidGraphic("The picture is empty");
}
