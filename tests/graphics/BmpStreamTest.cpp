// BMP files read from a stream that does not hold them in memory (as a
// watermark file's picture comes out of the decompressor) give what the
// same files give when decoded in memory: pixels, format and colour table,
// or the same error.
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/graphics/BmpCodec.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace testing_support;

namespace
{

using Bytes = std::vector<uint8_t>;

// Bytes read through a stream of its own kind, never taken in memory.
class TOneWayStream : public TStream
{
public:
    explicit TOneWayStream(Bytes bytes)
        : bytes_(std::move(bytes))
    {
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        const auto n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - position_);
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { throw EWriteError(msg::StreamWrite); }
    int64_t Seek(int64_t, TSeekOrigin) override { return position_; }
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    Bytes bytes_;
    int64_t position_ = 0;
};

// A 29 x 13 picture of four colours written by ImageMagick with `options`.
Bytes Magick(const std::string& options)
{
    TempDir dir;
    {
        std::ofstream ppm(dir.File("in.ppm"), std::ios::binary);
        ppm << "P6 29 13 255\n";
        const uint8_t colours[4][3] = { { 255, 0, 0 }, { 0, 128, 255 }, { 255, 255, 255 }, { 10, 20, 30 } };
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 29; ++x)
                ppm.write(reinterpret_cast<const char*>(colours[(x * 3 + y * 5) / 7 % 4]), 3);
    }
    const std::string command
        = "convert '" + dir.File("in.ppm") + "' " + options + "'" + dir.File("out.bmp") + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(dir.File("out.bmp"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One of our own files with its rows top-down (a negative height).
Bytes TopDown(const TBitmap& bitmap)
{
    Bytes file = EncodeBmp(bitmap);
    const int32_t height = -bitmap.Height();
    std::memcpy(&file[22], &height, 4);
    const size_t offset = file[10] | (file[11] << 8);
    const size_t stride = static_cast<size_t>(bitmap.BytesPerRow());
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(&file[offset + static_cast<size_t>(y) * stride], bitmap.ScanLine(y), stride);
    return file;
}

// The bitmap's own stream data: the file's length, then the file.
Bytes Block(const Bytes& file)
{
    Bytes block(4);
    const auto length = static_cast<uint32_t>(file.size());
    std::memcpy(block.data(), &length, 4);
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

// What a bitmap read from `stream` came out as, or the error.
std::string Outcome(TStream& stream, TBitmap& bitmap)
{
    try {
        bitmap.ReadData(stream);
        return "";
    } catch (const Exception& e) {
        return e.Message;
    }
}

} // namespace

TEST(BmpStream, ReadsAsInMemory)
{
    const TBitmap pattern = PatternBitmap(29, 13);
    Bytes damaged = EncodeBmp(pattern);
    damaged[14] = 99; // no such header size
    Bytes rowsMissing = EncodeBmp(PatternBitmap(29, 13, pf8bit));
    rowsMissing.resize(rowsMissing.size() - 40);
    Bytes tableIntoPixels = EncodeBmp(PatternBitmap(8, 300, pf8bit));
    tableIntoPixels[10] = 54; // the pixels said to start right after the header
    tableIntoPixels[11] = 0;

    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        { "ImageMagick 24-bit", Magick("BMP3:") },
        { "ImageMagick 4-bit", Magick("-type Palette BMP3:") },
        { "ImageMagick 1-bit", Magick("-type Bilevel BMP3:") },
        { "ImageMagick RLE8", Magick("-type Palette -compress RLE BMP3:") },
        { "ImageMagick v5 5-6-5", Magick("-define bmp:subtype=RGB565 BMP:") },
        { "ImageMagick v5 5-5-5", Magick("-define bmp:subtype=RGB555 BMP:") },
        { "ImageMagick v5 24-bit", Magick("BMP:") },
        { "ImageMagick OS/2", Magick("BMP2:") },
        { "ImageMagick 32-bit with alpha masks", Magick("-alpha set -define bmp:subtype=ARGB8888 BMP:") },
        { "ours 8-bit", EncodeBmp(PatternBitmap(31, 7, pf8bit)) },
        { "ours 16-bit", EncodeBmp(PatternBitmap(31, 7, pf16bit)) },
        { "ours 32-bit", EncodeBmp(PatternBitmap(31, 7, pf32bit)) },
        { "top-down 24-bit", TopDown(pattern) },
        { "top-down 4-bit", TopDown(PatternBitmap(31, 7, pf4bit)) },
        { "empty", EncodeBmp(TBitmap()) },
        { "damaged header", damaged },
        { "rows missing", rowsMissing },
        { "colour table reaching into the pixels", tableIntoPixels },
        { "not a BMP", Bytes { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "shorter than a file header", Bytes { 'B', 'M', 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty()) << "ImageMagick wrote nothing";
        TMemoryStream memory;
        memory.Bytes() = Block(c.file);
        TOneWayStream oneWay(Block(c.file));
        TBitmap inMemory, streamed;
        EXPECT_EQ(Outcome(oneWay, streamed), Outcome(memory, inMemory));
        EXPECT_TRUE(SamePixels(streamed, inMemory));
        EXPECT_EQ(streamed.ColorTable(), inMemory.ColorTable());
    }
}

// A stream that ends inside the rows the block promised fails as a short read.
TEST(BmpStream, StreamEndingInsideTheRows)
{
    const Bytes file = EncodeBmp(PatternBitmap(29, 13));
    TOneWayStream cut(Bytes(file.begin(), file.end() - 100));
    try {
        ReadBmp(cut, file.size());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Stream read error");
    }
}
