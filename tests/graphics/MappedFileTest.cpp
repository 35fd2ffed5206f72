/*
 * Checks that a mapped file shows exactly the bytes on disk, that files over the caller's size
 * limit or absent are refused with different errors, and that a file cut short under the mapping
 * is survived.
 */
#include "platform/core/MappedFile.h"
#include "platform/core/Exception.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <unistd.h>

using testing_support::TempDir;
using testing_support::WriteText;

TEST(MappedFile, HoldsTheWholeFileOrRefusesIt)
{
    TempDir dir;
    // 12305 bytes: three blocks of 4096 and a partly filled fourth, well under the limit of 1 <<
    // 20 but over the 4096 that must be refused.
    std::string bytes(3 * 4096 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::string path = dir.File("a.bin");
    WriteText(path, bytes);
    {
        const TMappedFile file(path, 1 << 20);
        ASSERT_EQ(file.Bytes().size(), bytes.size());
        EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()), bytes);
        EXPECT_FALSE(file.Shrunk());
    }
    WriteText(dir.File("empty.bin"), "");
    EXPECT_EQ(TMappedFile(dir.File("empty.bin"), 10).Bytes().size(), 0u);
    EXPECT_THROW(TMappedFile(path, 4096), EReadError);
    EXPECT_THROW(TMappedFile(dir.File("missing"), 10), EFOpenError);
}

// Another program cutting the file short while it is read: the lost part
// reads as zeros and the reader is told, instead of the process dying.
TEST(MappedFile, AFileShortenedWhileReadIsReportedNotFatal)
{
    TempDir dir;
    const std::string path = dir.File("a.bin");
    WriteText(path, std::string(4 * 4096, 'x'));
    const TMappedFile file(path, 1 << 20);
    // Cut only after mapping; done earlier, the file would simply be mapped as 4096 bytes.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    unsigned sum = 0;
    for (uint8_t b : file.Bytes())
        sum += b;
    EXPECT_EQ(sum, 4096u * 'x');
    EXPECT_TRUE(file.Shrunk());
}
