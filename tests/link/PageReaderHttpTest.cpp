// The page reader's own rules over HTTP, against a real server on 127.0.0.1: how lines
// split however the body comes, the one request it sends, and stopping early. What the
// libcurl backend does with the wire is in CurlBackendTest.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "PageReading.h"
#include "framework/CodePage.h"
#include "framework/Module.h"
#include "link/PageReader.h"
#include "link/ResolveMediaLink.h"

namespace {

using quarntest::BodyPart;
using quarntest::LoopbackServer;
using quarntest::Milliseconds;
using quarntest::Response;
using quarntest::Lines;
using quarntest::ReadPage;

std::string Run(std::size_t n, char ch)
{
    return std::string(n, ch);
}

class PageReaderHttp : public testing::Test {
protected:
    void SetUp() override { AfxSetCodePageInForce(65001); }
    // A new server for each test, so request counts and records start from nothing.
    LoopbackServer m_server;
};

// ---------------------------------------------------------------------------------
// Line splitting, over several ways of delivering the same body.

struct BodyCase {
    const char* name;
    std::string body;
    Lines lines;
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each line has 48 to 50 characters, so with its CRLF the joined body comes to 36,290 bytes, and
// line ends fall at many different offsets within a buffer.
Lines ManyCrLfLines()
{
    Lines lines;
    for (int i = 0; i < 700; ++i)
        lines.push_back("line " + std::to_string(i) + " of a page that spans several read buffers");
    return lines;
}

// Every line gets a CRLF, the last one too, so splitting the result must give back exactly the
// same list without an extra empty line.
std::string JoinCrLf(const Lines& lines)
{
    std::string body;
    for (const std::string& line : lines)
        body += line + "\r\n";
    return body;
}

// The line rule as exact lines, however the body arrives; the cases that both builds
// share, as media links, are in tests/cases.
const BodyCase kBodyCases[] = {
    {"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
    {"CrOnlyIsOneLine", "one\rtwo\rthree\r", {"onetwothree"}},
    {"OnlyCrs", "\r\r\r", {}},
    {"EndsInLfWithoutExtraLine", "a\n", {"a"}},
    {"TwoLfsGiveEmptyLine", "a\n\nb\n", {"a", "", "b"}},
    {"SingleLf", "\n", {""}},
    {"LoneCrAtEnd", "abc\n\r", {"abc"}},
    {"CrAtEndWithoutLf", "abc\r", {"abc"}},
    {"Lengths126To1000",
     Run(126, 'a') + "\n" + Run(127, 'b') + "\n" + Run(128, 'c') + "\n" + Run(1000, 'd') + "\n",
     {Run(126, 'a'), Run(127, 'b'), Run(128, 'c'), Run(1000, 'd')}},
    {"Last127WithoutLf", "x\n" + Run(127, 'e'), {"x", Run(127, 'e')}},
    {"CrDoesNotCountTowardsPiece", Run(126, 'f') + "\r\r" + "g\n", {Run(126, 'f') + "g"}},
    {"Line127ThenCrLf", Run(127, 'h') + "\r\nnext\n", {Run(127, 'h'), "next"}},
    {"ZeroInFullPieceSplitsLine", Run(10, 'i') + std::string(1, '\0') + Run(116, 'j') + "ccc\nz\n",
     {Run(10, 'i'), "ccc", "z"}},
    {"ZeroRightAfterFullPiece", Run(127, 'k') + std::string("\0tail\nend\n", 10), {Run(127, 'k'), "end"}},
    // The lost rest is counted from the start of the piece that holds the zero byte.
    {"ZeroInLaterPiece", Run(127, 'k') + std::string(1, '\0') + Run(126, 't') + "rest\n", {Run(127, 'k'), "rest"}},
    // CRs are dropped before they count, in the lost rest as everywhere.
    {"CrInsideTheLostRest", std::string("a\0\r", 3) + Run(125, 's') + "rest\n", {"a", "rest"}},
    {"ManyLinesAcrossBuffers", JoinCrLf(ManyCrLfLines()), ManyCrLfLines()},
};

// Four ways to send identical bytes. The expected lines don't depend on the choice, so a
// difference between them points at how the reader joins its reads.
enum class Delivery { ContentLength, OneChunk, ThreeByteChunks, Trickled };

const char* DeliveryName(Delivery delivery)
{
    switch (delivery) {
    case Delivery::ContentLength: return "ContentLength";
    case Delivery::OneChunk: return "OneChunk";
    case Delivery::ThreeByteChunks: return "ThreeByteChunks";
    case Delivery::Trickled: return "Trickled";
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when an enumerator is added without a name.
    return "?";
}

void PrintTo(Delivery delivery, std::ostream* os)
{
    *os << DeliveryName(delivery);
}

Response Deliver(const std::string& body, Delivery delivery)
{
    Response response = Response::Text(body);
    switch (delivery) {
    case Delivery::ContentLength:
        break;
    case Delivery::OneChunk:
        response.bChunked = true;
        break;
    case Delivery::ThreeByteChunks:
        response.bChunked = true;
        // Three-byte chunks put line ends on chunk borders: "one\r\ntwo\r\n" travels as "one",
        // "\r\nt", "wo\r" and "\n", so the second CRLF is torn apart.
        response.nChunkSize = 3;
        break;
    case Delivery::Trickled: {
        // Pieces that arrive apart, so reads come back short at odd places.
        response.body.clear();
        const std::size_t nPieces = 6;
        // The added one keeps the step above zero for bodies shorter than six bytes, where the
        // loop would otherwise not advance. A body of 10 bytes gives steps of 2 and five parts;
        // there are never more than six.
        const std::size_t nPiece = body.size() / nPieces + 1;
        // The first part goes at once and each later one waits 5 ms, long enough for the client to
        // read what has come before more arrives.
        for (std::size_t pos = 0; pos < body.size(); pos += nPiece)
            response.Part(body.substr(pos, nPiece), Milliseconds(pos == 0 ? 0 : 5));
        break;
    }
    }
    return response;
}

class BodyLines : public PageReaderHttp, public testing::WithParamInterface<std::tuple<BodyCase, Delivery>> {};

// Over HTTP the piece is 127 bytes and CRs are dropped before counting. In
// CrDoesNotCountTowardsPiece 126 bytes, two CRs and "g" make one line of 127. In
// ZeroInFullPieceSplitsLine 10 + 1 + 116 bytes fill a piece, so the rest after the zero byte is
// lost and "ccc" becomes the next line. A body of CRs alone has no line at all, while a single LF
// gives one empty line.
TEST_P(BodyLines, SplitByTheInternetRule)
{
    const auto& [bodyCase, delivery] = GetParam();
    m_server.SetPage("/page", Deliver(bodyCase.body, delivery));
    EXPECT_EQ(ReadPage(m_server.Url("/page")), bodyCase.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, BodyLines,
                         testing::Combine(testing::ValuesIn(kBodyCases),
                                          testing::Values(Delivery::ContentLength, Delivery::OneChunk,
                                                          Delivery::ThreeByteChunks, Delivery::Trickled)),
                         [](const testing::TestParamInfo<BodyLines::ParamType>& info) {
                             // Both halves are needed, as test names must be unique within the
                             // suite: the case "CrLf" alone appears four times, for instance as
                             // "CrLf_OneChunk".
                             return std::string(std::get<0>(info.param).name) + "_"
                                 + DeliveryName(std::get<1>(info.param));
                         });

TEST_F(PageReaderHttp, EndedReaderKeepsReturningFalse)
{
    m_server.SetPage("/page", Response::Text("only\n"));
    CPageReader reader;
    reader.Open(CString(m_server.Url("/page")));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    // Asking again after the end must neither block nor bring back the last line, and the argument
    // is cleared on each call.
    for (int i = 0; i < 3; ++i) {
        line = "stale";
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_TRUE(line.IsEmpty());
    }
}

// ---------------------------------------------------------------------------------
// What the server sees and answers.

TEST_F(PageReaderHttp, SendsOneGetForTheUrlAsTypedWithTheAppNameAsAgent)
{
    m_server.SetPage("/track", Response::Text("x\n"));
    // The target mixes what a client might be tempted to change: a query, an escape for a plain
    // letter, and a fragment. "%41" must arrive still escaped.
    const std::string target = "/track?id=12&name=%41b#frag";
    EXPECT_EQ(ReadPage(m_server.Url(target)), Lines{"x"});

    // The client can have its lines before the server has finished its record, so the test waits
    // for the ended connection before it looks at the fields.
    const auto record = m_server.WaitForEnded("/track");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->method, "GET");
    EXPECT_EQ(record->target, "/track?id=12&name=%41b"); // the fragment never travels
    EXPECT_EQ(record->Header("User-Agent"), AfxGetAppName());
    // One record means no probing request beforehand and no second connection.
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

// ---------------------------------------------------------------------------------
// Laziness and closing.

constexpr std::uint64_t kFillerLines = 2'000'000; // about 60 MB

TEST_F(PageReaderHttp, ClosingAfterTheFirstLineAbandonsTheBody)
{
    // The page is far larger than the socket buffers can hold, so a reader that fetched everything
    // ahead would show up in the server's byte count.
    m_server.SetPage("/large", Response::LargePage("first line\n", kFillerLines));
    CPageReader reader;
    reader.Open(CString(m_server.Url("/large")));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "first line");
    reader.Close();

    const auto record = m_server.WaitForEnded("/large");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->bClientDropped);
    // The bound is loose on purpose: bytes already in socket buffers count as sent although the
    // reader never took them. A quarter of about 60 MB leaves ample room for that.
    EXPECT_LT(record->nBodyBytesSent, record->nBodyBytesPlanned / 4);
}

TEST_F(PageReaderHttp, CloseTwiceAndReadAfterClose)
{
    m_server.SetPage("/page", Response::Text("a\nb\n"));
    CPageReader reader;
    reader.Open(CString(m_server.Url("/page")));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    reader.Close();
    reader.Close();
    line = "stale";
    // The line "b" has not been handed out yet, so this false is due to Close and not to the end
    // of the page.
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

// A reader that was never opened behaves like one at its end: false, and a cleared line.
TEST_F(PageReaderHttp, ReadBeforeOpenGivesNothing)
{
    CPageReader reader;
    CString line("stale");
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(PageReaderHttp, ResolvingStopsAtTheFirstMarkerLine)
{
    // The marker stands in the third line with a second one right behind it, followed by the
    // filler. The link shows which marker won, and the byte count shows that reading stopped
    // there.
    m_server.SetPage("/track", Response::LargePage("<html>\n"
                                                   "<p>no marker here</p>\n"
                                                   "  file: \"track-123\", autostart: true\n"
                                                   "  file: \"second\",\n",
                                                   kFillerLines));
    CPageReader reader;
    const CMediaLinkScanner scanner("media.test", AfxGetCodePageInForce());
    CString link("untouched");
    ASSERT_TRUE(ResolveMediaLink(reader, CString(m_server.Url("/track")), scanner, link));
    EXPECT_EQ(link, "http://media.test/djmusic/track-123.mp4");

    const auto record = m_server.WaitForEnded("/track");
    ASSERT_TRUE(record);
    // Nothing in this test closes the reader before this point, so the dropped connection shows
    // that resolving itself gave up the rest of the body.
    EXPECT_TRUE(record->bClientDropped);
    EXPECT_LT(record->nBodyBytesSent, record->nBodyBytesPlanned / 4);
}

TEST_F(PageReaderHttp, ResolvingAPageWithoutMarkerLeavesTheLinkAlone)
{
    m_server.SetPage("/plain", Response::Text("<html>\nnothing to see\n</html>\n"));
    CPageReader reader;
    const CMediaLinkScanner scanner("media.test", AfxGetCodePageInForce());
    CString link("untouched");
    // Without a marker the page is read to its end, the result is false, and the caller's link
    // keeps its old value.
    EXPECT_FALSE(ResolveMediaLink(reader, CString(m_server.Url("/plain")), scanner, link));
    EXPECT_EQ(link, "untouched");
}

} // namespace
