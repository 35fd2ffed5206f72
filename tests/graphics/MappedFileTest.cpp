#include "platform/core/Exception.h"
#include "platform/core/MappedFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <unistd.h>

namespace {

std::string writeFile(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(MappedFile, HoldsTheWholeFileOrRefusesIt)
{
    QTemporaryDir dir;
    std::string bytes(3 * 4096 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::string path = writeFile(dir, "a.bin", bytes);
    {
        const TMappedFile file(path, 1 << 20);
        ASSERT_EQ(file.Bytes().size(), bytes.size());
        EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()), bytes);
        EXPECT_FALSE(file.Shrunk());
    }
    EXPECT_EQ(TMappedFile(writeFile(dir, "empty.bin", ""), 10).Bytes().size(), 0u);
    EXPECT_THROW(TMappedFile(path, 4096), EReadError);
    EXPECT_THROW(TMappedFile(dir.filePath("missing").toStdString(), 10), EFOpenError);
}

// Another program cutting the file short while it is read: the lost part
// reads as zeros and the reader is told, instead of the process dying.
TEST(MappedFile, AFileShortenedWhileReadIsReportedNotFatal)
{
    QTemporaryDir dir;
    const std::string path = writeFile(dir, "a.bin", std::string(4 * 4096, 'x'));
    const TMappedFile file(path, 1 << 20);
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    unsigned sum = 0;
    for (uint8_t b : file.Bytes())
        sum += b;
    EXPECT_EQ(sum, 4096u * 'x');
    EXPECT_TRUE(file.Shrunk());
}
