#include "PersistTestSupport.h"
#include "support/TestImages.h"

#include "persist/BZip2Streams.h"
#include "persist/persistit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace persist_testing;

namespace
{

// Text-like bytes (compress well) or uniform noise (do not compress).
Bytes TestData(size_t size, bool noise, unsigned seed = 1)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (uint8_t& b : data)
        b = noise ? static_cast<uint8_t>(random()) : static_cast<uint8_t>("abcde fghij\n"[random() % 12]);
    return data;
}

Bytes Compress(const Bytes& data)
{
    TMemoryStream out;
    TBZCompressionStream bz(5, out);
    bz.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    bz.Finish();
    return out.Bytes();
}

// Everything the decompressing stream delivers, in reads of `piece` bytes.
Bytes Decompress(const Bytes& compressed, int64_t piece = 4096)
{
    TMemoryStream in = MemoryOf(compressed);
    TBZDecompressionStream bz(in);
    Bytes out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int64_t n = bz.Read(buffer.data(), piece);
        if (n == 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// A memory stream that remembers the size of every read and write asked of it.
class RecordingStream : public TMemoryStream
{
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        writes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<int64_t> reads, writes;
};

} // namespace

// Empty, tiny, noise whose output spans several 64 KiB buffers, and a text
// of three bzip2 blocks: ours and the bzip2 program agree both ways.
TEST(BZip2Streams, RoundTripWithTheBzip2Program)
{
    testing_support::TempDir dir;
    const std::vector<Bytes> inputs
        = { Bytes {}, Bytes { 'x' }, TestData(300000, true), TestData(1200000, false) };
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(data.size());
        const Bytes compressed = Compress(data);
        ASSERT_GE(compressed.size(), 4u);
        EXPECT_EQ(std::string(compressed.begin(), compressed.begin() + 4), "BZh5");
        EXPECT_EQ(Decompress(compressed), data);
        EXPECT_EQ(Decompress(compressed, 100000), data);

        WriteFileBytes(dir.File("ours.bz2"), compressed);
        int status = -1;
        EXPECT_EQ(RunBzip2("-d", dir.File("ours.bz2"), &status), data);
        EXPECT_EQ(status, 0);
        WriteFileBytes(dir.File("plain"), data);
        EXPECT_EQ(Decompress(RunBzip2("-5", dir.File("plain"))), data);
    }
}

// Compressed output goes to the destination one full 64 KiB buffer at a time,
// then the rest; input is fetched in pieces of at most 64 KiB.
TEST(BZip2Streams, MovesDataInBuffersOf64KiB)
{
    const Bytes data = TestData(300000, true);
    RecordingStream out;
    {
        TBZCompressionStream bz(5, out);
        bz.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        bz.Finish();
    }
    ASSERT_GE(out.writes.size(), 5u);
    for (size_t i = 0; i + 1 < out.writes.size(); ++i)
        EXPECT_EQ(out.writes[i], 65536);
    EXPECT_LE(out.writes.back(), 65536);

    RecordingStream in;
    in.Bytes() = out.Bytes();
    TBZDecompressionStream bz(in);
    Bytes back(data.size() + 10);
    EXPECT_EQ(bz.Read(back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(data.size()));
    ASSERT_FALSE(in.reads.empty());
    EXPECT_EQ(*std::max_element(in.reads.begin(), in.reads.end()), 65536);
}

TEST(BZip2Streams, ReleasingAnUnfinishedStreamFinishesIt)
{
    const Bytes data = TestData(5000, false);
    TMemoryStream out;
    {
        TBZCompressionStream bz(5, out);
        bz.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    EXPECT_EQ(Decompress(out.Bytes()), data);
}

TEST(BZip2Streams, OneWayStreamsRefuseTheOtherWay)
{
    TMemoryStream out;
    TBZCompressionStream c(5, out);
    c.WriteBuffer("abc", 3);
    EXPECT_EQ(c.Position(), 3);
    char byte;
    const auto expectInvalid = [](auto&& call, auto tag) {
        using E = decltype(tag);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const E& e) {
            EXPECT_EQ(e.Message, "Invalid stream operation");
            EXPECT_NE(dynamic_cast<const EBZip2Error*>(&e), nullptr);
        }
    };
    expectInvalid([&] { c.Read(&byte, 1); }, EBZCompressionError(""));
    expectInvalid([&] { c.Seek(0, TSeekOrigin::soBeginning); }, EBZCompressionError(""));
    c.Finish();
    expectInvalid([&] { c.Write("d", 1); }, EBZCompressionError(""));

    TMemoryStream in = MemoryOf(out.Bytes());
    TBZDecompressionStream d(in);
    expectInvalid([&] { d.Write("x", 1); }, EBZDecompressionError(""));
    expectInvalid([&] { d.Seek(0, TSeekOrigin::soEnd); }, EBZDecompressionError(""));
    EXPECT_EQ(d.Read(&byte, 1), 1);
    EXPECT_EQ(d.Position(), 1);
}

// The library's codes: -4 damaged data, -5 no block-size digit after "BZh",
// -1 bytes after the end of the stream.
TEST(BZip2Streams, DamagedInputFailsWithTheLibrarysCode)
{
    const Bytes good = Compress(TestData(20000, false));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int code;
    };
    const Case cases[] = {
        { "flipped byte", [](Bytes& b) { b[b.size() / 2] ^= 0x55; }, -4 },
        { "block size 0", [](Bytes& b) { b[3] = '0'; }, -5 },
        { "no digit", [](Bytes& b) { b[3] = 'x'; }, -5 },
        { "one byte after the end", [](Bytes& b) { b.push_back(0); }, -1 },
        { "a second stream", [&](Bytes& b) { b.insert(b.end(), good.begin(), good.end()); }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = good;
        c.damage(damaged);
        try {
            Decompress(damaged);
            ADD_FAILURE() << "no error";
        } catch (const EBZDecompressionError& e) {
            EXPECT_EQ(e.Message, "error " + std::to_string(c.code));
        }
    }
}

// A stream cut short gives the blocks before the cut and then 0, without an
// error; so does a stream that has ended, however often it is read.
TEST(BZip2Streams, EndOfInputReadsAsZeroWithoutError)
{
    const Bytes data = TestData(1200000, false);
    const Bytes compressed = Compress(data);
    const Bytes cut(compressed.begin(), compressed.begin() + static_cast<long>(compressed.size() * 7 / 10));
    const Bytes prefix = Decompress(cut);
    EXPECT_GT(prefix.size(), 0u);
    EXPECT_LT(prefix.size(), data.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), data.begin()));
    EXPECT_TRUE(Decompress(Bytes { 'B', 'Z', 'h', '5' }).empty());

    TMemoryStream in = MemoryOf(Compress(Bytes { 'a', 'b' }));
    TBZDecompressionStream bz(in);
    char buffer[8];
    EXPECT_EQ(bz.Read(buffer, 8), 2);
    EXPECT_EQ(bz.Read(buffer, 8), 0);
    EXPECT_EQ(bz.Read(buffer, 8), 0);
}

TEST(BZip2Streams, CompressAndDecompressStreamStartAtTheBeginning)
{
    const Bytes data = TestData(70000, false);
    TMemoryStream source = MemoryOf(data);
    source.Seek(0, TSeekOrigin::soEnd);
    TMemoryStream compressed;
    CompressStream(source, compressed);
    TMemoryStream back;
    DecompressStream(back, compressed); // compressed is positioned at its end here
    EXPECT_EQ(back.Bytes(), data);

    // More content than allowed stops before it is stored.
    TMemoryStream bounded;
    try {
        DecompressStream(bounded, compressed, 10000);
        ADD_FAILURE() << "no error";
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(e.Message, "Out of memory while expanding memory stream");
    }
    EXPECT_LE(bounded.Size(), 10000);
}
