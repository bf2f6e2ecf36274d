// A 50 MB page that is one single line: it is read whole, and the memory it takes stays
// proportional to the line.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "LoopbackServer.h"
#include "link/MediaLinkScanner.h"
#include "link/PageReader.h"

namespace quarntest {
namespace {

long PeakRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L; // kilobytes on Linux
}

TEST(HugeSingleLine, FiftyMegabytesWithoutLineFeedComeBackAsOneLine)
{
    constexpr std::uint64_t kBlock = 64 * 1024;
    constexpr std::uint64_t kBlocks = 800; // 52 428 800 bytes
    constexpr std::uint64_t kLineLength = kBlock * kBlocks;
    const std::string tail = " file: 'at-the-end', x"; // no LF anywhere

    LoopbackServer server;
    Response response;
    response.Part(std::string(kBlock, 'x'), std::chrono::milliseconds(0), kBlocks);
    response.Part(tail);
    server.SetPage("/huge", response);

    const long before = PeakRssBytes();
    CString line;
    BOOL bFirst = FALSE;
    BOOL bMore = TRUE;
    {
        CPageReader reader;
        reader.Open(CString(server.Url("/huge")));
        bFirst = reader.ReadLine(line);
        CString next;
        bMore = reader.ReadLine(next);
    }
    const long growth = PeakRssBytes() - before;
    RecordProperty("peak_rss_growth_bytes", std::to_string(growth));

    ASSERT_TRUE(bFirst);
    EXPECT_FALSE(bMore);
    ASSERT_EQ(static_cast<std::uint64_t>(line.GetLength()), kLineLength + tail.size());
    EXPECT_EQ(line.View().find_first_not_of('x'), kLineLength);
    const CMediaLinkScanner scanner("media.example", 65001);
    CString link;
    EXPECT_TRUE(scanner.ScanLine(line, link));
    EXPECT_EQ(link.Str(), "http://media.example/djmusic/at-the-end.mp4");
    // A bound of four lines leaves room for the string's growth, never for copies per piece.
    EXPECT_LT(growth, static_cast<long>(4 * kLineLength)) << "peak RSS grew by " << growth << " bytes";
}

} // namespace
} // namespace quarntest
