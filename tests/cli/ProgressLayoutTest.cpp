// The progress lines' layout: widths as a terminal counts them, and lines that leave
// the terminal's last columns free however narrow it gets.
#include <gtest/gtest.h>

#include <string>

#include "progress/Formats.h"
#include "progress/LineLayout.h"
#include "progress/LogLines.h"
#include "progress/TextWidth.h"

namespace {

using namespace std::chrono_literals;
using progress::DisplayWidth;

const std::string kHan3 = "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d"; // three CJK characters in UTF-8

TEST(ProgressLayout, CountsColumnsAsATerminalDoes)
{
    EXPECT_EQ(DisplayWidth("abc", 65001), 3);
    EXPECT_EQ(DisplayWidth(kHan3, 65001), 6);
    EXPECT_EQ(DisplayWidth("e\xcc\x81", 65001), 1) << "a combining accent takes no column";
    EXPECT_EQ(DisplayWidth("\xff\xfe", 65001), 2) << "bytes that are not UTF-8 take one each";
    EXPECT_EQ(DisplayWidth("\xd6\xd0\xce\xc4x", 936), 5);
    EXPECT_EQ(DisplayWidth("\xd6", 936), 1) << "a lead byte at the end";

    EXPECT_EQ(progress::FitToWidth("abcdefgh", 8, 65001), "abcdefgh");
    EXPECT_EQ(progress::FitToWidth("abcdefgh", 7, 65001), "abcd...");
    EXPECT_EQ(progress::FitToWidth(kHan3, 5, 65001), "\xe4\xb8\xad...") << "never half a character";
    EXPECT_EQ(progress::FitToWidth("abcdef", 2, 65001), "..");
}

TEST(ProgressLayout, FormatsAmountsAndTimes)
{
    EXPECT_EQ(progress::FormatBytes(0), "0 B");
    EXPECT_EQ(progress::FormatBytes(1023), "1023 B");
    EXPECT_EQ(progress::FormatBytes(1536), "1.5 KiB");
    EXPECT_EQ(progress::FormatBytes(200u << 20), "200 MiB");
    EXPECT_EQ(progress::FormatBytes(1ull << 30), "1.0 GiB");
    EXPECT_EQ(progress::FormatDuration(5s), "0:05");
    EXPECT_EQ(progress::FormatDuration(754s), "12:34");
    EXPECT_EQ(progress::FormatDuration(3723s), "1:02:03");
    EXPECT_EQ(progress::FormatDuration(std::chrono::seconds(1000 * 3600)), "--:--");
}

CSlotView Slot(const std::string& name)
{
    CSlotView view;
    view.strName = CString(name);
    view.nDone = 12u << 20;
    view.nTotal = 27u << 20;
    view.rate = 3.2 * (1 << 20);
    view.left = 5s;
    return view;
}

TEST(ProgressLayout, BarLinesFitEveryWidth)
{
    const CSlotView views[] = {Slot("track.mp4"), Slot(kHan3 + kHan3 + ".mp4"), Slot(std::string(300, 'n'))};
    for (const CSlotView& view : views) {
        for (int nColumns = 1; nColumns <= 160; ++nColumns) {
            const std::string line = progress::BarLine(view, nColumns, 32, 65001);
            ASSERT_LE(DisplayWidth(line, 65001), std::max(nColumns - progress::kFreeColumns, 1)) << nColumns << ": " << line;
            ASSERT_EQ(line.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(progress::BarLine(Slot("track.mp4"), 100, 12, 65001),
              "track.mp4     [########..........]  44%  12.0 MiB/27.0 MiB   3.2 MiB/s     0:05");
    // Fields keep their columns whatever their values; narrower, the time left goes
    // first, then the rate, then the bar.
    CSlotView starting = Slot("track.mp4");
    starting.rate.reset();
    starting.left.reset();
    EXPECT_EQ(progress::BarLine(starting, 100, 12, 65001), "track.mp4     [########..........]  44%  12.0 MiB/27.0 MiB");
    EXPECT_EQ(progress::BarLine(Slot("track.mp4"), 62, 12, 65001),
              "track.mp4     [########..........]  44%  12.0 MiB/27.0 MiB");
    EXPECT_EQ(progress::BarLine(Slot("track.mp4"), 42, 12, 65001), "track.mp4      44%  12.0 MiB/27.0 MiB");
    EXPECT_EQ(progress::BarLine(Slot("track.mp4"), 22, 12, 65001), "track.mp4      44%");
}

TEST(ProgressLayout, UnknownLengthsAndRetries)
{
    CSlotView view = Slot("a.mp4");
    view.nTotal.reset();
    view.left.reset();
    EXPECT_EQ(progress::LogLine(view), "a.mp4  12.0 MiB  3.2 MiB/s");
    view = Slot("a.mp4");
    view.nRetry = 2;
    view.retryIn = 4s;
    EXPECT_EQ(progress::LogLine(view), "a.mp4   44%  12.0 MiB/27.0 MiB  retry 2 in 0:04");
    EXPECT_EQ(progress::LogLine(Slot("a.mp4")), "a.mp4   44%  12.0 MiB/27.0 MiB  3.2 MiB/s  0:05 left");
    view.nConnections = 4;
    EXPECT_EQ(progress::LogLine(view), "a.mp4   44%  12.0 MiB/27.0 MiB  retry 2 in 0:04")
        << "a retry waits on the whole file";

    progress::CTotalView total;
    total.nFilesEnded = 1;
    total.nFilesSeen = 3;
    total.nDone = 1 << 20;
    total.nTotal = 4 << 20;
    EXPECT_EQ(progress::TotalLine(total, 80, 10), "total 1/3   [####..............]  25%    1.0 MiB/4.0 MiB");
}

// The lines mode names the connections once a file has more than one, as the download
// reports them to its slot.
TEST(ProgressLayout, LogLinesCountOpenConnections)
{
    CProgressSlot slot(CString("a.mp4"));
    CDownloadObserver& observer = slot;
    observer.OnResponse(0, 27u << 20);
    observer.OnProgress(12u << 20);
    const auto now = CProgressSlot::Clock::now();
    EXPECT_EQ(progress::LogLine(slot.Sample(now)), "a.mp4   44%  12.0 MiB/27.0 MiB");
    observer.OnConnections(1);
    EXPECT_EQ(progress::LogLine(slot.Sample(now)), "a.mp4   44%  12.0 MiB/27.0 MiB");
    observer.OnConnections(4);
    EXPECT_EQ(progress::LogLine(slot.Sample(now)), "a.mp4   44%  12.0 MiB/27.0 MiB  4 connections");
    CSlotView view = Slot("a.mp4");
    view.nConnections = 16;
    EXPECT_EQ(progress::LogLine(view), "a.mp4   44%  12.0 MiB/27.0 MiB  3.2 MiB/s  16 connections  0:05 left");
}

} // namespace
