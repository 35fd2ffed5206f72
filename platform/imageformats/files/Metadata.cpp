#include "platform/imageformats/files/Metadata.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Orientation.h"
#include "platform/imageformats/common/PngFormat.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include <zlib.h>

struct TMetadataStore {
    Exiv2::ExifData Exif;
    Exiv2::IptcData Iptc;
    Exiv2::XmpData Xmp;
    std::vector<uint8_t> Icc;
    std::string Comment;
    // From the JFIF header, the PNG pHYs chunk or the EXIF tags.
    std::optional<TResolution> Resolution;
    // Chunks of a PNG input that exiv2 does not carry: its text, whole
    // with their lengths and checksums.
    std::vector<uint8_t> PngChunks;
    // What could not be read and is left out, one line each.
    std::vector<std::string> Notes;
};

namespace
{

using Bytes = std::span<const uint8_t>;

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t { p[0] } << 24) | (uint32_t { p[1] } << 16) | (uint32_t { p[2] } << 8) | p[3];
}

// Text whose keyword exiv2 writes itself (EXIF, IPTC and XMP travel as text
// in PNG); copying those too would leave two versions in the output.
bool ExivOwnsText(std::string_view keyword)
{
    return keyword == "XML:com.adobe.xmp" || keyword.starts_with("Raw profile type");
}

// Calls `chunk(type, data, whole)` for each chunk of a PNG file, until IEND
// or the end of the bytes; a chunk cut short ends the walk.
template <typename F> void ForEachPngChunk(Bytes file, F chunk)
{
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = BigEndian32(file.data() + at);
        if (length > file.size() - at - 12)
            return;
        const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        if (!chunk(type, file.subspan(at + 8, length), file.subspan(at, length + 12)))
            return;
        at += length + 12;
    }
}

std::vector<uint8_t> CopiedPngChunks(Bytes file)
{
    std::vector<uint8_t> kept;
    ForEachPngChunk(file, [&](std::string_view type, Bytes data, Bytes whole) {
        if (type == "IEND")
            return false;
        bool keep = false;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const auto end = std::find(data.begin(), data.end(), uint8_t { 0 });
            keep = !ExivOwnsText(std::string_view(
                reinterpret_cast<const char*>(data.data()), static_cast<size_t>(end - data.begin())));
        }
        if (keep)
            kept.insert(kept.end(), whole.begin(), whole.end());
        return true;
    });
    return kept;
}

// Whether libexiv2 reads this type of its own as a picture. It also takes
// bytes for video containers (QuickTime, RIFF, Matroska, ASF), whose
// parsers trust the sizes they read (a few hundred bytes made one ask for
// 2 GB): a picture file never holds its metadata that way.
bool ExivReadsPicture(int type)
{
    // exiv2's numbers for them (its video headers do not compile on their own).
    constexpr int kRiffVideo = 20, kMatroska = 21, kQuickTime = 22, kAsf = 24;
    return type != Exiv2::ImageType::none && type != kRiffVideo && type != kMatroska && type != kQuickTime
        && type != kAsf;
}

// libexiv2 refuses the whole file for one compressed text that inflates
// beyond this (its guard against zlib bombs).
constexpr size_t kExivMaxInflated = 128 * 1024;
// XMP is parsed into a tree many times its size (a 45 MB packet takes over
// a gigabyte and most of a minute). Real packets stay far below this, even
// Photoshop's with their long lists of document ancestors, which run to a
// few megabytes.
constexpr size_t kMaxXmpBytes = size_t { 8 } << 20;

// Whether `compressed` (a zlib stream) inflates to more than `limit` bytes;
// at most limit + 64 KB is inflated to learn it.
bool InflatesBeyond(Bytes compressed, size_t limit)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return true;
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    std::array<Bytef, 65536> scratch;
    size_t total = 0;
    int result = Z_OK;
    while (result == Z_OK && total <= limit) {
        z.next_out = scratch.data();
        z.avail_out = scratch.size();
        result = inflate(&z, Z_NO_FLUSH);
        total += scratch.size() - z.avail_out;
    }
    inflateEnd(&z);
    return total > limit;
}

// Why libexiv2 cannot take a PNG text chunk, or null when it can.
const char* UnreadableText(std::string_view type, Bytes data, std::string_view keyword)
{
    const size_t afterKeyword = keyword.size() + 1;
    if (type == "zTXt" && data.size() > afterKeyword + 1
        && InflatesBeyond(data.subspan(afterKeyword + 1), kExivMaxInflated))
        return "its compressed text is too long for the metadata library";
    if (type == "iTXt" && data.size() > afterKeyword + 2 && data[afterKeyword] == 1) {
        // compression flag and method, then language and translated keyword, each ending in 0
        size_t text = afterKeyword + 2;
        for (int field = 0; field < 2 && text < data.size(); ++text)
            field += data[text] == 0 ? 1 : 0;
        if (InflatesBeyond(data.subspan(std::min(text, data.size())), kExivMaxInflated))
            return "its compressed text is too long for the metadata library";
    }
    if (keyword == "XML:com.adobe.xmp" && data.size() > kMaxXmpBytes)
        return "the XMP packet is larger than 8 MB";
    return nullptr;
}

// The chunks of a PNG that libexiv2 reads, without the text chunks it
// cannot take, each named in `notes` (text we copy ourselves still goes
// into a PNG); empty when it can take them all.
std::vector<uint8_t> PngForExiv(Bytes file, std::vector<std::string>& notes)
{
    const size_t noted = notes.size();
    std::vector<uint8_t> kept(file.begin(), file.begin() + 8);
    ForEachPngChunk(file, [&](std::string_view type, Bytes data, Bytes whole) {
        const char* why = nullptr;
        std::string_view keyword;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const auto end = std::find(data.begin(), data.end(), uint8_t { 0 });
            keyword = std::string_view(
                reinterpret_cast<const char*>(data.data()), static_cast<size_t>(end - data.begin()));
            why = UnreadableText(type, data, keyword);
        }
        if (why != nullptr)
            notes.push_back("metadata: the PNG text \"" + std::string(keyword) + "\" "
                + (ExivOwnsText(keyword) ? "is left out" : "goes only into PNG output") + ": " + why);
        else if (type != "IDAT")
            kept.insert(kept.end(), whole.begin(), whole.end());
        return type != "IEND";
    });
    return notes.size() > noted ? kept : std::vector<uint8_t> {};
}

// The chunks go before the first IDAT, where every reader looks for them.
std::vector<uint8_t> WithPngChunks(std::vector<uint8_t> png, const std::vector<uint8_t>& chunks)
{
    if (chunks.empty() || !StartsAsPng(png))
        return png;
    size_t firstData = 0;
    ForEachPngChunk(png, [&](std::string_view type, Bytes, Bytes whole) {
        if (type == "IDAT") {
            firstData = static_cast<size_t>(whole.data() - png.data());
            return false;
        }
        return true;
    });
    if (firstData == 0)
        return png;
    png.insert(png.begin() + static_cast<ptrdiff_t>(firstData), chunks.begin(), chunks.end());
    return png;
}

// The density in the JFIF header (APP0 "JFIF\0") that starts most JPEG
// files, when it gives dots per inch or per centimetre.
std::optional<TResolution> JfifResolution(Bytes file)
{
    constexpr uint8_t head[] = { 0xFF, 0xD8, 0xFF, 0xE0 };
    if (file.size() < 18 || std::memcmp(file.data(), head, 4) != 0
        || std::memcmp(file.data() + 6, "JFIF\0", 5) != 0)
        return std::nullopt;
    const uint8_t* p = file.data() + 13;
    if (p[0] != 1 && p[0] != 2)
        return std::nullopt;
    return TResolution { p[0] == 1, static_cast<double>((p[1] << 8) | p[2]),
        static_cast<double>((p[3] << 8) | p[4]) };
}

// A PNG's pHYs chunk in pixels per metre, as pixels per centimetre.
std::optional<TResolution> PngResolution(Bytes file)
{
    std::optional<TResolution> found;
    ForEachPngChunk(file, [&](std::string_view type, Bytes data, Bytes) {
        if (type == "pHYs" && data.size() == 9 && data[8] == 1)
            found = TResolution { false, BigEndian32(data.data()) / 100.0,
                BigEndian32(data.data() + 4) / 100.0 };
        return type != "IDAT" && !found;
    });
    return found;
}

std::optional<TResolution> ExifResolution(const Exiv2::ExifData& exif)
{
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    if (x == exif.end() || y == exif.end() || x->count() == 0 || y->count() == 0)
        return std::nullopt;
    const long u = unit != exif.end() && unit->count() > 0 ? unit->toLong() : 2;
    if ((u != 2 && u != 3) || x->toFloat() <= 0 || y->toFloat() <= 0)
        return std::nullopt;
    return TResolution { u == 2, x->toFloat(), y->toFloat() };
}

// Tags that describe how the input's pixels were stored, its thumbnail and
// its size: the output file has its own.
constexpr const char* kStructureTags[] = { "NewSubfileType", "SubfileType", "ImageWidth", "ImageLength",
    "BitsPerSample", "Compression", "PhotometricInterpretation", "FillOrder", "StripOffsets",
    "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration", "Predictor", "TileWidth",
    "TileLength", "TileOffsets", "TileByteCounts", "SubIFDs", "ExtraSamples", "SampleFormat",
    "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "YCbCrSubSampling", "YCbCrPositioning",
    "ColorMap", "TransferFunction", "InterColorProfile" };

void EraseKey(Exiv2::ExifData& exif, const std::string& key)
{
    for (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end();
         it = exif.findKey(Exiv2::ExifKey(key)))
        exif.erase(it);
}

Exiv2::ExifData ExifForOutput(const Exiv2::ExifData& source)
{
    Exiv2::ExifData exif = source;
    Exiv2::ExifThumb(exif).erase();
    for (const char* tag : kStructureTags)
        EraseKey(exif, std::string("Exif.Image.") + tag);
    EraseKey(exif, "Exif.Photo.PixelXDimension");
    EraseKey(exif, "Exif.Photo.PixelYDimension");
    return exif;
}

std::vector<uint8_t> BytesOf(Exiv2::BasicIo& io)
{
    io.seek(0, Exiv2::BasicIo::beg);
    std::vector<uint8_t> bytes(io.size());
    if (!bytes.empty()
        && io.read(bytes.data(), static_cast<long>(bytes.size())) != static_cast<long>(bytes.size()))
        throw EReadError("Cannot read back the file with its metadata");
    return bytes;
}

// Once, whichever thread comes first: the XMP toolkit must not be started
// twice at the same time, and libexiv2's own messages stay quiet.
void StartLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

[[noreturn]] void Rethrow(const Exiv2::AnyError& e)
{
    throw Exception(std::string("metadata: ") + e.what());
}

// The metadata of a file whose library gave its blocks (HEIF, JPEG XL).
void FromEmbedded(const TEmbeddedMetadata& m, TMetadataStore& s)
{
    try {
        if (!m.Exif.empty())
            Exiv2::ExifParser::decode(s.Exif, m.Exif.data(), static_cast<uint32_t>(m.Exif.size()));
        if (m.Xmp.size() > kMaxXmpBytes)
            s.Notes.push_back("metadata: the XMP packet is larger than 8 MB and is left out");
        else if (!m.Xmp.empty()
            && Exiv2::XmpParser::decode(s.Xmp, std::string(m.Xmp.begin(), m.Xmp.end())) != 0)
            throw Exception("metadata: the XMP packet cannot be read");
    } catch (const Exiv2::AnyError& e) {
        Rethrow(e);
    }
    s.Icc = m.Icc;
    s.Resolution = ExifResolution(s.Exif);
}

} // namespace

TPictureMetadata::TPictureMetadata()
    : Store(std::make_unique<TMetadataStore>())
{
}

TPictureMetadata::~TPictureMetadata() = default;
TPictureMetadata::TPictureMetadata(TPictureMetadata&&) noexcept = default;
TPictureMetadata& TPictureMetadata::operator=(TPictureMetadata&&) noexcept = default;

TPictureMetadata TPictureMetadata::Read(std::span<const uint8_t> file)
{
    StartLibrary();
    TPictureMetadata result;
    TMetadataStore& s = *result.Store;
    if (IsHeifFile(file) || IsJxlFile(file)) {
        FromEmbedded(IsJxlFile(file) ? JxlMetadata(file) : HeifMetadata(file), s);
        return result;
    }
    s.Resolution = JfifResolution(file);
    if (StartsAsPng(file)) {
        s.PngChunks = CopiedPngChunks(file);
        s.Resolution = PngResolution(file);
    }
    try {
        if (!ExivReadsPicture(Exiv2::ImageFactory::getType(file.data(), static_cast<long>(file.size()))))
            return result;
        std::vector<uint8_t> png;
        if (StartsAsPng(file))
            png = PngForExiv(file, s.Notes);
        const Bytes read = png.empty() ? file : Bytes(png);
        auto image = Exiv2::ImageFactory::open(read.data(), static_cast<long>(read.size()));
        image->readMetadata();
        s.Exif = image->exifData();
        s.Iptc = image->iptcData();
        s.Xmp = image->xmpData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            s.Icc.assign(icc->pData_, icc->pData_ + icc->size_);
        }
        s.Comment = image->comment();
        if (!s.Resolution)
            s.Resolution = ExifResolution(s.Exif);
    } catch (const Exiv2::AnyError& e) {
        Rethrow(e);
    }
    return result;
}

int TPictureMetadata::Orientation() const
{
    const auto it = Store->Exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == Store->Exif.end() || it->count() == 0)
        return 1;
    return ValidOrientation(it->toLong());
}

TPictureMetadata TPictureMetadata::OrientationOnly(int orientation)
{
    TPictureMetadata result;
    result.Store->Exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    return result;
}

TPictureMetadata TPictureMetadata::LeftOut(std::string note)
{
    TPictureMetadata result;
    result.Store->Notes.push_back(std::move(note));
    return result;
}

void TPictureMetadata::SetUpright()
{
    if (Orientation() != 1)
        Store->Exif["Exif.Image.Orientation"] = uint16_t { 1 };
    const auto xmp = Store->Xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (xmp != Store->Xmp.end())
        Store->Xmp["Xmp.tiff.Orientation"] = "1";
}

const std::vector<std::string>& TPictureMetadata::Notes() const
{
    return Store->Notes;
}

std::optional<TResolution> TPictureMetadata::Resolution() const
{
    return Store->Resolution;
}

bool TPictureMetadata::Empty() const
{
    const TMetadataStore& s = *Store;
    return s.Exif.empty() && s.Iptc.empty() && s.Xmp.empty() && s.Icc.empty() && s.Comment.empty()
        && s.PngChunks.empty();
}

std::vector<uint8_t> TPictureMetadata::WriteInto(std::vector<uint8_t> encoded, TOutputFormat format) const
{
    StartLibrary();
    const TMetadataStore& s = *Store;
    // WebP, AVIF and JPEG XL take theirs from their encoders (Embedded).
    if (format == TOutputFormat::Bmp || format == TOutputFormat::Webp || format == TOutputFormat::Avif
        || format == TOutputFormat::Jxl || Empty())
        return encoded;
    // Our own copies of PNG text go in after libexiv2's work, which need
    // not read them (it cannot read all of them).
    const auto withOurChunks = [&](std::vector<uint8_t> png) {
        return format == TOutputFormat::Png ? WithPngChunks(std::move(png), s.PngChunks) : png;
    };
    if (s.Exif.empty() && s.Iptc.empty() && s.Xmp.empty() && s.Icc.empty() && s.Comment.empty())
        return withOurChunks(std::move(encoded));
    try {
        auto image = Exiv2::ImageFactory::open(encoded.data(), static_cast<long>(encoded.size()));
        image->readMetadata();
        image->setExifData(ExifForOutput(s.Exif));
        image->setIptcData(s.Iptc);
        image->setXmpData(s.Xmp);
        if (!s.Icc.empty()) {
            Exiv2::DataBuf icc(s.Icc.data(), static_cast<long>(s.Icc.size()));
            image->setIccProfile(icc, false);
        }
        if (format == TOutputFormat::Jpeg && !s.Comment.empty())
            image->setComment(s.Comment);
        image->writeMetadata();
        return withOurChunks(BytesOf(image->io()));
    } catch (const Exiv2::AnyError& e) {
        Rethrow(e);
    }
}

std::vector<uint8_t> TPictureMetadata::PngChunks() const
{
    if (Empty())
        return {};
    // libexiv2 writes into whole files only: it writes into a PNG of one
    // pixel, and its chunks are taken from there.
    const std::vector<uint8_t> png
        = WriteInto(EncodeImage(OnePixel(pf24bit), TOutputFormat::Png), TOutputFormat::Png);
    std::vector<uint8_t> chunks;
    ForEachPngChunk(png, [&](std::string_view type, Bytes, Bytes whole) {
        if (type == "IDAT")
            return false;
        if (type != "IHDR")
            chunks.insert(chunks.end(), whole.begin(), whole.end());
        return true;
    });
    return chunks;
}

TEmbeddedMetadata TPictureMetadata::Embedded() const
{
    StartLibrary();
    const TMetadataStore& s = *Store;
    TEmbeddedMetadata m;
    m.Icc = s.Icc;
    try {
        if (!s.Exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, ExifForOutput(s.Exif));
            m.Exif.assign(blob.begin(), blob.end());
        }
        if (!s.Xmp.empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, s.Xmp) != 0)
                throw Exception("metadata: the XMP packet cannot be written");
            m.Xmp.assign(packet.begin(), packet.end());
        }
    } catch (const Exiv2::AnyError& e) {
        Rethrow(e);
    }
    return m;
}

std::vector<std::string> TPictureMetadata::LeftOutOf(TOutputFormat format) const
{
    const TMetadataStore& s = *Store;
    std::vector<std::string> notes;
    const bool newer
        = format == TOutputFormat::Webp || format == TOutputFormat::Avif || format == TOutputFormat::Jxl;
    if (newer && !s.Iptc.empty())
        notes.push_back(
            Format("metadata: %s holds no IPTC; the IPTC data is left out", OutputFormatName(format)));
    if (newer && !s.Comment.empty())
        notes.push_back(
            Format("metadata: %s holds no JPEG comment; it is left out", OutputFormatName(format)));
    return notes;
}
