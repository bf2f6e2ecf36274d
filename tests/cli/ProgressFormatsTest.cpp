// The values of a progress line as text, and the frames that put the bars on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/Formats.h"
#include "progress/TerminalFrame.h"

namespace {

TEST(ProgressFormats, AmountsRatesPercentsAndBars)
{
    EXPECT_EQ(progress::FormatAmount(1536, 3072), "1.5 KiB/3.0 KiB");
    EXPECT_EQ(progress::FormatAmount(1536, std::nullopt), "1.5 KiB");
    EXPECT_EQ(progress::FormatRate(std::nullopt), "");
    EXPECT_EQ(progress::FormatRate(2.5 * 1024), "2.5 KiB/s");
    EXPECT_EQ(progress::FormatPercent(1, 3), " 33%");
    EXPECT_EQ(progress::FormatPercent(999, 1000), " 99%") << "100% only when the last byte is in";
    EXPECT_EQ(progress::FormatPercent(0, 0), "100%");
    EXPECT_EQ(progress::FormatPercent(5, std::nullopt), "    ");
    EXPECT_EQ(progress::FormatBar(1, 4, 10), "[##......]");
    EXPECT_EQ(progress::FormatBar(9, 4, 6), "[####]");
    EXPECT_EQ(progress::FormatBar(0, 0, 6), "[####]");
    EXPECT_EQ(progress::FormatBar(5, std::nullopt, 6), "[    ]");
}

TEST(TerminalFrame, RedrawsInPlaceAndErasesFromTheTopRow)
{
    progress::CTerminalFrame frame;
    EXPECT_EQ(frame.Draw({}, 80, 65001), "") << "nothing drawn, nothing to write";
    EXPECT_EQ(frame.Draw({"a", "b"}, 80, 65001), "\x1b[?25l\ra\x1b[K\n\rb\x1b[K");
    EXPECT_EQ(frame.Draw({"c"}, 80, 65001), "\r\x1b[1Ac\x1b[K\x1b[J") << "back to the top row, fewer rows";
    EXPECT_EQ(frame.Finish(), "\r\x1b[J\x1b[?25h");
    EXPECT_TRUE(frame.IsEmpty());
}

TEST(TerminalFrame, StartsBelowRowsThatANarrowerTerminalMayHaveWrapped)
{
    progress::CTerminalFrame frame;
    frame.Draw({std::string(50, 'x'), "y"}, 80, 65001);
    EXPECT_EQ(frame.Draw({"z"}, 40, 65001), "\n\rz\x1b[K\x1b[J");
    frame.Draw({"z"}, 30, 65001);
    EXPECT_EQ(frame.Erase(), "\r\x1b[J") << "rows that fit the narrower width stay found";
}

} // namespace
