#include "platform/imageformats/files/FileTypes.h"

#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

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

} // namespace

std::vector<uint8_t> ReadHead(const std::string& fileName)
{
    std::vector<uint8_t> head(kHeadBytes);
    try {
        TFileStream in(fileName, fmOpenRead | fmShareDenyNone);
        head.resize(static_cast<size_t>(std::max<int64_t>(in.Read(head.data(), kHeadBytes), 0)));
    } catch (const Exception&) {
        head.clear();
    }
    return head;
}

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
