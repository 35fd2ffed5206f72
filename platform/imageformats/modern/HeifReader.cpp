// HEIF through libheif: HEIC (HEVC) and AVIF (AV1) alike. libheif turns the
// picture upright by its rotation and mirror properties; the EXIF
// orientation such files carry describes the stored frame and is not
// applied again. Samples deeper than 8 bits come as 16-bit words and are
// rounded to bytes here.
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/modern/ModernReaders.h"

#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "HEIF image";

// These deleters release libheif's objects even when Check or Fail throws halfway through a
// decode.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// Turns a libheif result into this reader's exceptions, so callers can go on in a straight line
// after each call. Lack of memory and a file that ends early get their own errors; other failures
// carry libheif's message, or a general one when it gives none.
void Check(const heif_error& error)
{
    if (error.code == heif_error_Ok)
        return;
    if (error.code == heif_error_Memory_allocation_error)
        throw EOutOfMemory(msg::OutOfMemory);
    if (error.subcode == heif_suberror_End_of_data)
        FailTruncated(kKind);
    Fail(kKind, error.message != nullptr ? error.message : "the file is damaged");
}

// The file parsed (not copied: the bytes outlive the context) and its primary image.
struct Primary {
    // Members are destroyed in reverse order, so the handle is released before the context it came
    // from.
    Context context;
    Handle handle;
};

// Parses the file without decoding pixels. The result points into the caller's bytes, so `file`
// must stay alive and unchanged as long as the Primary is used.
Primary OpenPrimary(std::span<const uint8_t> file)
{
    Primary p;
    p.context.reset(heif_context_alloc());
    if (!p.context)
        throw EOutOfMemory(msg::OutOfMemory);
    // libheif refuses pictures (and the tiles of a grid) beyond this side squared.
    heif_context_set_maximum_image_size_limit(
        p.context.get(), static_cast<int>(std::sqrt(static_cast<double>(kMaxBitmapPixels))));
    Check(heif_context_read_from_memory_without_copy(p.context.get(), file.data(), file.size(), nullptr));
    heif_image_handle* handle = nullptr;
    Check(heif_context_get_primary_image_handle(p.context.get(), &handle));
    // Ownership is taken only after Check has passed; on failure there is no handle to release.
    p.handle.reset(handle);
    return p;
}

// Premultiplied samples back to straight ones, rounded.
void Unpremultiply(uint8_t* bgra, int width)
{
    // Works in place on four-byte pixels with alpha last; the three colours are treated alike, so
    // their order does not matter. With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128.
    // Alpha 0 would divide by zero and alpha 255 changes nothing, so both are passed over. The cap
    // at 255 handles a colour larger than its alpha.
    for (int x = 0; x < width; ++x, bgra += 4) {
        const unsigned a = bgra[3];
        for (int c = 0; c < 3 && a != 0 && a != 255; ++c)
            bgra[c] = static_cast<uint8_t>(std::min(255u, (bgra[c] * 255u + a / 2) / a));
    }
}

// Either luma or chroma above 8 bits is enough. DecodePrimary asks for words by this same test, so
// IsDeepHeif and the decoded layout agree.
bool Deep(heif_image_handle* handle)
{
    return heif_image_handle_get_luma_bits_per_pixel(handle) > 8
        || heif_image_handle_get_chroma_bits_per_pixel(handle) > 8;
}

// The primary image decoded upright as interleaved RGB(A): bytes, or
// little-endian words for deeper samples.
struct Decoded {
    Image image;
    // Points into `image` and is valid only while that lives. Rows are `stride` bytes apart, which
    // may be more than the pixels fill.
    const uint8_t* plane = nullptr;
    int stride = 0;
    // The significant bits of a sample, not its storage size: a 10-bit sample has 10 here but
    // takes two bytes.
    int bits = 8;
    bool alpha = false;
    bool deep = false;
};

Decoded DecodePrimary(heif_image_handle* handle)
{
    // The declared size is checked before decoding, so an oversized picture is refused before its
    // planes are allocated.
    CheckImageSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    Decoded d;
    d.alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    d.deep = Deep(handle);
    const heif_chroma chroma = d.deep
        ? (d.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
        : (d.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* decoded = nullptr;
    Check(heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, nullptr));
    // Owned from here on, so the failures below still release the picture.
    d.image.reset(decoded);
    d.plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &d.stride);
    if (d.plane == nullptr)
        Fail(kKind, "the picture has no colour planes");
    d.bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    // The callers scale by this depth: zero bits would make the largest sample 0 and a divisor of
    // zero, and more than 16 would not fit the two bytes read.
    if (d.bits < 1 || d.bits > 16)
        Fail(kKind, "samples of an unknown depth");
    return d;
}

} // namespace

// Parses the file but decodes nothing. A file that cannot be opened answers false instead of
// throwing.
bool IsDeepHeif(std::span<const uint8_t> file)
{
    try {
        return Deep(OpenPrimary(file).handle.get());
    } catch (const Exception&) {
        return false; // the reader names the damage
    }
}

// Keeps the full depth, unlike DecodeHeif. Each sample is read as two bytes, so this is for files
// that IsDeepHeif accepts; 8-bit ones are decoded to single bytes and do not fit the loop.
QImage DecodeDeepHeif(std::span<const uint8_t> file)
{
    Primary p = OpenPrimary(file);
    const Decoded d = DecodePrimary(p.handle.get());
    const int width = heif_image_get_width(d.image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(d.image.get(), heif_channel_interleaved);
    // Checked again because these dimensions come from the decoded picture, while DecodePrimary
    // checked those of the handle.
    CheckImageSize(width, height);
    QImage out(width, height, d.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    if (out.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    const int channels = d.alpha ? 4 : 3;
    const uint32_t max = (1u << d.bits) - 1;
    const bool premultiplied = d.alpha && heif_image_is_premultiplied_alpha(d.image.get()) != 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = d.plane + static_cast<size_t>(y) * static_cast<size_t>(d.stride);
        auto* row = reinterpret_cast<uint16_t*>(out.scanLine(y));
        for (int x = 0; x < width; ++x, row += 4) {
            // RGBX64 expects an opaque fourth word; with an alpha channel the loop below
            // overwrites it.
            row[3] = 65535;
            for (int c = 0; c < channels; ++c) {
                const size_t at = (static_cast<size_t>(x) * channels + c) * 2;
                // Capped at the largest value of the depth, so that scaling cannot pass 65535.
                const uint32_t v = std::min<uint32_t>(in[at] | (in[at + 1] << 8), max);
                // Stretches 0..max to 0..65535 with rounding: for 10 bits max is 1023, and 512
                // becomes (512 * 65535 + 511) / 1023 = 32800.
                row[c] = static_cast<uint16_t>((uint64_t { v } * 65535 + max / 2) / max);
            }
            const uint32_t a = row[3];
            // The same division as in Unpremultiply, at 16 bits. It must follow the channel loop,
            // since alpha is the last sample read.
            for (int c = 0; premultiplied && a != 0 && a != 65535 && c < 3; ++c)
                row[c] = static_cast<uint16_t>(std::min<uint32_t>(65535, (row[c] * 65535u + a / 2) / a));
        }
    }
    return out;
}

// Decodes any depth to 8-bit rows, blue first, with a fourth byte only when the picture has alpha.
TBitmap DecodeHeif(std::span<const uint8_t> file)
{
    Primary p = OpenPrimary(file);
    const Decoded d = DecodePrimary(p.handle.get());
    BitmapRows out = RowsFor(heif_image_get_width(d.image.get(), heif_channel_interleaved),
        heif_image_get_height(d.image.get(), heif_channel_interleaved), d.alpha ? pf32bit : pf24bit);
    const int channels = d.alpha ? 4 : 3;
    const bool premultiplied = d.alpha && heif_image_is_premultiplied_alpha(d.image.get()) != 0;
    for (int y = 0; y < out.Height(); ++y) {
        const uint8_t* in = d.plane + static_cast<size_t>(y) * static_cast<size_t>(d.stride);
        uint8_t* row = out.Row(y);
        for (int x = 0; x < out.Width(); ++x, row += channels) {
            uint8_t rgba[4];
            for (int c = 0; c < channels; ++c) {
                const size_t at = static_cast<size_t>(x) * channels + c;
                // Deep samples take two bytes, low byte first, so the sample index is doubled;
                // 8-bit samples are used as they are.
                rgba[c] = d.deep ? ScaleBits(in[at * 2] | (in[at * 2 + 1] << 8), d.bits) : in[at];
            }
            row[0] = rgba[2];
            row[1] = rgba[1];
            row[2] = rgba[0];
            if (d.alpha)
                row[3] = rgba[3];
        }
        // Premultiplied implies alpha, so the row has the four-byte pixels that Unpremultiply
        // steps over.
        if (premultiplied)
            Unpremultiply(out.Row(y), out.Width());
    }
    return out.Finish();
}

// Takes the size from the parsed handle; no pixels are decoded.
TDeclaredSize HeifSize(std::span<const uint8_t> file)
{
    Primary p = OpenPrimary(file);
    // libheif holds the decoded planes and its interleaved copy beside ours,
    // and an AVIF written again takes the AV1 encoder as much.
    return { heif_image_handle_get_width(p.handle.get()), heif_image_handle_get_height(p.handle.get()), 20 };
}

TEmbeddedMetadata HeifMetadata(std::span<const uint8_t> file)
{
    return Guarded([&] {
        Primary p = OpenPrimary(file);
        heif_image_handle* handle = p.handle.get();
        TEmbeddedMetadata m;
        const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
        std::vector<heif_item_id> ids(static_cast<size_t>(std::max(count, 0)));
        heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
        for (const heif_item_id id : ids) {
            const std::string_view type = heif_image_handle_get_metadata_type(handle, id);
            const std::string_view content = heif_image_handle_get_metadata_content_type(handle, id);
            const bool exif = type == "Exif";
            const bool xmp = type == "mime" && content == "application/rdf+xml";
            // The first usable block of each kind wins. Exif stays empty when its block proves
            // malformed, so a later one can still fill it.
            if (!(exif && m.Exif.empty()) && !(xmp && m.Xmp.empty()))
                continue;
            std::vector<uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
            Check(heif_image_handle_get_metadata(handle, id, block.data()));
            if (xmp) {
                m.Xmp = std::move(block);
                continue;
            }
            // The block starts with the offset of the TIFF header past these four bytes.
            if (block.size() < 4)
                continue;
            // Big-endian. An offset of 6, for instance, skips six bytes after the field, and the
            // copy starts at byte 4 + 6 = 10.
            const size_t offset = (size_t { block[0] } << 24) | (size_t { block[1] } << 16)
                | (size_t { block[2] } << 8) | block[3];
            // The size is at least 4 here, so the subtraction cannot wrap; an offset at or past
            // the end leaves Exif empty.
            if (offset < block.size() - 4)
                m.Exif.assign(block.begin() + 4 + static_cast<ptrdiff_t>(offset), block.end());
        }
        const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
        // Only these two types hold raw ICC bytes. Any other kind of colour description leaves Icc
        // empty.
        if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
            m.Icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
            Check(heif_image_handle_get_raw_color_profile(handle, m.Icc.data()));
        }
        return m;
    });
}

namespace
{

// The brands of an ISO media file's leading "ftyp" box: major, then compatible.
std::vector<std::string_view> Brands(std::span<const uint8_t> head)
{
    // The views point into `head` and must not outlive it. Data without a leading ftyp box gives
    // an empty list, which matches no brand.
    std::vector<std::string_view> brands;
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0)
        return brands;
    const size_t size
        = (size_t { head[0] } << 24) | (size_t { head[1] } << 16) | (size_t { head[2] } << 8) | head[3];
    // The box may be longer than the bytes at hand, so the scan stops at whichever ends first.
    const size_t end = std::min(size, head.size());
    const auto brand
        = [&](size_t at) { return std::string_view(reinterpret_cast<const char*>(head.data() + at), 4); };
    brands.push_back(brand(8));
    // Bytes 12 to 15 hold the minor version and are skipped. A box of 24 bytes has compatible
    // brands at 16 and 20.
    for (size_t at = 16; at + 4 <= end; at += 4)
        brands.push_back(brand(at));
    return brands;
}

bool HasBrand(const std::vector<std::string_view>& brands, std::initializer_list<std::string_view> wanted)
{
    for (const std::string_view b : brands)
        for (const std::string_view w : wanted)
            if (b == w)
                return true;
    return false;
}

} // namespace

// A compatible brand counts as much as the major one, so a file led by "mif1" that also lists
// "avif" is accepted.
bool IsAvifFile(std::span<const uint8_t> head)
{
    return HasBrand(Brands(head), { "avif", "avis" });
}

// Accepts AVIF files too; IsAvifFile is what tells them apart.
bool IsHeifFile(std::span<const uint8_t> head)
{
    return HasBrand(
        Brands(head), { "avif", "avis", "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1" });
}
