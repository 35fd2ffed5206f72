// Autodesk Animator pictures and cels (.pic, .cel), little-endian.
//
// Animator (0x9119): a 32-byte header (signature, width, height, x and y
// offset, bits per pixel 8, compression 0, image size), a 256-entry palette
// of 6-bit VGA values (0..63), then one byte per pixel, top row first.
// Animator Pro picture (0x9500 at offset 4): a 64-byte header (file size,
// signature, width, height, x, y, user id, bits per pixel), then blocks of
// a 32-bit size and a 16-bit type: 0 palette (a version word, then 256
// entries of 0..255), 1 byte pixels, 2 bit pixels (a mask).
// Animator Pro cel: an FLC animation (0xAF12, or FLI 0xAF11) whose first
// frame is the picture: frame chunks (0xF1FA) hold colour chunks (4: 256
// levels, 11: 64 levels) and pixel chunks (15 byte runs, 16 raw copy,
// 13 black, 7 and 12 deltas against the previous frame, here against black).
//
// Traps: other programs also write ".pic" files (PC Paint, Softimage...):
// anything without one of these signatures is refused. Chunk sizes may lie;
// runs may leave the frame.
#include "platform/core/ByteReader.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/LegacyReaders.h"

#include <algorithm>
#include <cstring>

using namespace imageformats;

namespace
{

constexpr const char* kKind = "Autodesk Animator image";
const std::string kTruncated = Truncated(kKind);
uint8_t vga(uint8_t v)
{
    return ScaleToByte(v, 63);
}

std::vector<TRGBQuad> vgaPalette(std::span<const uint8_t> rgb)
{
    std::vector<TRGBQuad> table(256);
    for (size_t i = 0; i < 256; ++i)
        table[i] = Quad(vga(rgb[3 * i]), vga(rgb[3 * i + 1]), vga(rgb[3 * i + 2]));
    return table;
}

TBitmap decodeAnimator(ByteReader& in)
{
    in.Seek(2);
    const int width = in.U16LE(), height = in.U16LE();
    in.Seek(10);
    const int bits = in.U8(), compression = in.U8();
    if (width == 0 || height == 0)
        Fail(kKind, "empty image");
    if (bits != 8 || compression != 0)
        Fail(kKind, "unsupported pixel layout");
    if (in.Size() < 800 || in.Size() - 800 < static_cast<size_t>(width) * static_cast<size_t>(height))
        FailTruncated(kKind);
    BitmapRows out = RowsFor(width, height, pf8bit);
    in.Seek(32);
    const auto table = vgaPalette(in.Take(768));
    for (int y = 0; y < height; ++y)
        in.Read(out.Row(y), static_cast<size_t>(width));
    return out.Finish(table);
}

TBitmap decodeAnimatorProPicture(ByteReader& in)
{
    in.Seek(6);
    const int width = in.U16LE(), height = in.U16LE();
    in.Seek(18);
    const int depth = in.U8();
    if (width == 0 || height == 0)
        Fail(kKind, "empty image");
    if (depth != 8 && depth != 1)
        Fail(kKind, "unsupported pixel depth");
    const size_t rowBytes = depth == 8 ? static_cast<size_t>(width) : static_cast<size_t>((width + 7) / 8);
    std::vector<TRGBQuad> table
        = depth == 8 ? GreyTable(256) : std::vector<TRGBQuad> { Quad(0, 0, 0), Quad(255, 255, 255) };
    std::span<const uint8_t> pixels;
    size_t pos = 64;
    while (pos + 6 <= in.Size()) {
        in.Seek(pos);
        const uint32_t size = in.U32LE();
        const int type = in.U16LE();
        if (size < 6 || size > in.Size() - pos)
            Fail(kKind, "a block runs past the end of the file");
        ByteReader block(in.Data().subspan(pos + 6, size - 6), kTruncated);
        if (type == 0 && depth == 8) {
            block.Skip(2);
            const auto rgb = block.Take(768);
            for (size_t i = 0; i < 256; ++i)
                table[i] = Quad(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        } else if ((type == 1 && depth == 8) || (type == 2 && depth == 1)) {
            pixels = block.Take(rowBytes * static_cast<size_t>(height));
        }
        pos += size;
    }
    if (pixels.empty())
        Fail(kKind, "no pixel data");
    BitmapRows out = RowsFor(width, height, depth == 8 ? pf8bit : pf1bit);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.Row(y), pixels.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    return out.Finish(std::move(table));
}

// One frame of an FLC or FLI file drawn onto the (black) screen.
void playFrame(std::span<const uint8_t> frame, BitmapRows& screen, std::vector<TRGBQuad>& table)
{
    ByteReader in(frame, kTruncated);
    in.Skip(6);
    const int chunks = in.U16LE();
    in.Seek(16);
    const int width = screen.Width(), height = screen.Height();
    for (int chunk = 0; chunk < chunks && in.Remaining() >= 6; ++chunk) {
        const size_t start = in.Position();
        const uint32_t size = in.U32LE();
        const int type = in.U16LE();
        if (size < 6 || size > in.Size() - start)
            Fail(kKind, "a chunk runs past the end of its frame");
        ByteReader c(frame.subspan(start + 6, size - 6), kTruncated);
        switch (type) {
        case 4: // COLOR_256
        case 11: { // COLOR_64
            const int packets = c.U16LE();
            size_t index = 0;
            for (int p = 0; p < packets; ++p) {
                index += c.U8();
                size_t count = c.U8();
                if (count == 0)
                    count = 256;
                for (size_t i = 0; i < count; ++i, ++index) {
                    const uint8_t r = c.U8(), g = c.U8(), b = c.U8();
                    if (index < 256)
                        table[index] = type == 4 ? Quad(r, g, b) : Quad(vga(r), vga(g), vga(b));
                }
            }
            break;
        }
        case 13: // BLACK
            for (int y = 0; y < height; ++y)
                std::fill_n(screen.Row(y), width, 0);
            break;
        case 15: // BYTE_RUN: each line starts with an ignored packet count
            for (int y = 0; y < height; ++y) {
                uint8_t* row = screen.Row(y);
                c.Skip(1);
                int x = 0;
                while (x < width) {
                    const auto count = static_cast<int8_t>(c.U8());
                    if (count >= 0) {
                        const uint8_t v = c.U8();
                        const int n = std::min<int>(count, width - x);
                        std::fill_n(row + x, n, v);
                        x += count == 0 ? width : n; // a zero count would never end the line
                    } else {
                        const int n = -count;
                        const auto literal = c.Take(static_cast<size_t>(n));
                        const int used = std::min(n, width - x);
                        std::copy_n(literal.begin(), used, row + x);
                        x += used;
                    }
                }
            }
            break;
        case 16: // FLI_COPY
            for (int y = 0; y < height; ++y)
                c.Read(screen.Row(y), static_cast<size_t>(width));
            break;
        case 12: { // DELTA_FLI: lines changed, byte packets
            int y = c.U16LE();
            const int lines = c.U16LE();
            for (int l = 0; l < lines; ++l, ++y) {
                if (y < 0 || y >= height)
                    Fail(kKind, "a delta line lies outside the frame");
                uint8_t* row = screen.Row(y);
                int x = 0;
                const int packets = c.U8();
                for (int p = 0; p < packets; ++p) {
                    x += c.U8();
                    const auto count = static_cast<int8_t>(c.U8());
                    const int n = count >= 0 ? count : -count;
                    if (x + n > width)
                        Fail(kKind, "a delta run leaves the frame");
                    if (count >= 0)
                        c.Read(row + x, static_cast<size_t>(n));
                    else
                        std::fill_n(row + x, n, c.U8());
                    x += n;
                }
            }
            break;
        }
        case 7: { // DELTA_FLC: word packets
            int lines = c.U16LE();
            int y = 0;
            while (lines > 0) {
                const auto word = static_cast<int16_t>(c.U16LE());
                const int op = (static_cast<uint16_t>(word) >> 14) & 3;
                if (op == 3) { // skip lines
                    y -= word;
                    continue;
                }
                if (op == 2) { // last byte of the line
                    if (y >= 0 && y < height && width > 0)
                        screen.Row(y)[width - 1] = static_cast<uint8_t>(word & 0xFF);
                    continue;
                }
                if (op == 1)
                    Fail(kKind, "undefined delta opcode");
                if (y < 0 || y >= height)
                    Fail(kKind, "a delta line lies outside the frame");
                uint8_t* row = screen.Row(y);
                int x = 0;
                for (int p = 0; p < word; ++p) {
                    x += c.U8();
                    const auto count = static_cast<int8_t>(c.U8());
                    const int n = 2 * (count >= 0 ? count : -count);
                    if (x + n > width)
                        Fail(kKind, "a delta run leaves the frame");
                    if (count >= 0) {
                        c.Read(row + x, static_cast<size_t>(n));
                    } else {
                        const uint8_t a = c.U8(), b = c.U8();
                        for (int i = 0; i < n; i += 2) {
                            row[x + i] = a;
                            row[x + i + 1] = b;
                        }
                    }
                    x += n;
                }
                ++y;
                --lines;
            }
            break;
        }
        default:
            break; // postage stamps and others
        }
        in.Seek(start + size);
    }
}

TBitmap decodeFlic(ByteReader& in)
{
    in.Seek(4);
    const int magic = in.U16LE();
    const int frames = in.U16LE();
    const int width = in.U16LE(), height = in.U16LE();
    const int depth = in.U16LE();
    if (width == 0 || height == 0 || frames == 0)
        Fail(kKind, "empty animation");
    if (depth != 8 && depth != 0)
        Fail(kKind, "unsupported pixel depth");
    // FLC files name their first frame's offset; FLI frames follow the header.
    size_t pos = 128;
    if (magic == 0xAF12) {
        in.Seek(80);
        const uint32_t first = in.U32LE();
        if (first != 0)
            pos = first;
    }
    // Skip the prefix chunk (0xF100, cel placement) and anything else up to the first frame.
    for (int guard = 0; guard < 64; ++guard) {
        in.Seek(pos);
        const uint32_t size = in.U32LE();
        const int type = in.U16LE();
        if (size < 16 || size > in.Size() - pos)
            Fail(kKind, "a frame runs past the end of the file");
        if (type == 0xF1FA) {
            BitmapRows screen = RowsFor(width, height, pf8bit);
            std::vector<TRGBQuad> table(256);
            playFrame(in.Data().subspan(pos, size), screen, table);
            return screen.Finish(std::move(table));
        }
        pos += size;
    }
    Fail(kKind, "no frame found");
}

} // namespace

TBitmap DecodeAutodesk(std::span<const uint8_t> data)
{
    ByteReader in(data, kTruncated);
    if (data.size() >= 32 && data[0] == 0x19 && data[1] == 0x91)
        return decodeAnimator(in);
    if (data.size() >= 64 && data[4] == 0x00 && data[5] == 0x95)
        return decodeAnimatorProPicture(in);
    if (data.size() >= 128 && (data[4] == 0x12 || data[4] == 0x11) && data[5] == 0xAF)
        return decodeFlic(in);
    Fail(kKind, "not an Animator picture or cel");
}
