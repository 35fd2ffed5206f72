// Test entry: a QApplication exists for every test, so tests that paint,
// measure text or open windows need no set-up of their own.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
