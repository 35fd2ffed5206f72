// The progress line: what it shows at each terminal width.
#include "cli/Progress.h"

#include <gtest/gtest.h>

namespace
{

std::string Bar(size_t filled, size_t cells)
{
    return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
}

} // namespace

TEST(ProgressLine, FitsEveryWidthAndDropsPartsInOrder)
{
    struct Case {
        int done, total;
        double elapsed;
        int columns;
        std::string expected;
    };
    const std::string full = "50/200  5.0/s  0:30 left";
    const Case cases[] = {
        // The bar takes what the text leaves, up to 40 cells, and goes first.
        { 50, 200, 10.0, 80, Bar(10, 40) + full },
        { 50, 200, 10.0, 40, Bar(3, 12) + full },
        { 50, 200, 10.0, 37, full },
        // Then the time left, then the rate; the last column stays free.
        { 50, 200, 10.0, 25, full },
        { 50, 200, 10.0, 24, "50/200  5.0/s" },
        { 50, 200, 10.0, 13, "50/200" },
        { 50, 200, 10.0, 7, "50/200" },
        { 50, 200, 10.0, 6, "" },
        { 50, 200, 10.0, 0, "" },
        { 0, 3, 0.0, 40, Bar(0, 14) + "0/3  0.0/s  --:-- left" },
        { 3, 3, 4000.0, 60, Bar(31, 31) + "3/3  0.0/s  1:06:40 total" },
        { 999, 1000, 10.0, 60, Bar(29, 30) + "999/1000  100/s  0:00 left" },
    };
    for (const Case& c : cases) {
        const std::string line = FormatProgressLine(c.done, c.total, c.elapsed, c.columns);
        EXPECT_EQ(line, c.expected) << c.columns;
        EXPECT_LT(static_cast<int>(line.size()), std::max(c.columns, 1));
    }
}
