// Servers that misbehave on purpose. Every case ends: with the page's lines, or with an
// internet error after the lines that had fully arrived, and the reader lets go of the
// connection. Time-outs are shortened through the environment so the stalls end soon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "PageFetch.h"
#include "ScopedEnv.h"
#include "TempFiles.h"
#include "framework/Exceptions.h"
#include "link/PageReader.h"

namespace quarntest {
namespace {

using namespace std::chrono_literals;

constexpr DWORD kTimeout = 12002;
constexpr DWORD kConnectionAborted = 12030;
constexpr DWORD kInvalidResponse = 12152;
constexpr DWORD kRedirectFailed = 12156;

// Short limits for the stalling cases; the whole-request limit stays far away unless a
// case lowers it.
class HostileServer : public testing::Test {
protected:
    ScopedEnv m_connect{"QUARN_CONNECT_TIMEOUT_MS", "5000"};
    ScopedEnv m_stall{"QUARN_STALL_TIMEOUT_MS", "2000"};
    ScopedEnv m_total{"QUARN_TOTAL_TIMEOUT_MS", "60000"};
    LoopbackServer m_server;

    // The server's record of the one request to path, once the server is done with it.
    RequestRecord Ended(const std::string& path)
    {
        const auto record = m_server.WaitForEnded(path, 1, 20000ms);
        EXPECT_TRUE(record.has_value()) << "the connection for " << path << " never ended";
        return record.value_or(RequestRecord{});
    }
};

TEST_F(HostileServer, AcceptsAndNeverAnswersEndsWithTheTimeOutAndLetsGo)
{
    Response silent = Response::Text("file: 'never',\n");
    silent.headDelay = 1h;
    m_server.SetPage("/silent", silent);

    const FetchOutcome outcome = FetchPage(m_server.Url("/silent"));
    EXPECT_EQ(outcome.internetError, kTimeout) << outcome;
    EXPECT_EQ(outcome.failed, FetchOutcome::Failed::AtOpen) << outcome;
    EXPECT_FALSE(outcome.strMessage.empty());
    // The reader closed its connection; the server saw the client leave.
    EXPECT_TRUE(Ended("/silent").bClientDropped);
}

TEST_F(HostileServer, StallMidBodyKeepsTheWholeLinesAndTimesOut)
{
    Response stalling = Response::Text("one\ntwo\nfile: 'ab");
    stalling.Part("c', x\n", 1h);
    m_server.SetPage("/stall", stalling);

    const FetchOutcome outcome = FetchPage(m_server.Url("/stall"));
    EXPECT_EQ(outcome.internetError, kTimeout) << outcome;
    EXPECT_EQ(outcome.failed, FetchOutcome::Failed::AtReadLine) << outcome;
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(Ended("/stall").bClientDropped);
}

TEST_F(HostileServer, ReadingOnAfterAFailedReadNeverRepeatsLines)
{
    Response stalling = Response::Text("one\ntwo\n");
    stalling.Part("three\n", 1h);
    m_server.SetPage("/stall", stalling);

    CPageReader reader;
    reader.Open(CString(m_server.Url("/stall")));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_THROW(reader.ReadLine(line), CInternetException);
    // The failure stays; the bytes already handed out are not handed out again.
    EXPECT_THROW(reader.ReadLine(line), CInternetException);
}

TEST_F(HostileServer, TrickleOfOneBytePerSecondIsEndedByTheWholeRequestLimit)
{
    // Each byte arrives well within the stall limit; only the total limit can end this.
    ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "5000");
    ScopedEnv total("QUARN_TOTAL_TIMEOUT_MS", "2500");
    Response trickle = Response::Text("");
    for (const char ch : std::string("a\nfile: 'slow', x\n"))
        trickle.Part(std::string(1, ch), 1000ms);
    m_server.SetPage("/trickle", trickle);

    const FetchOutcome outcome = FetchPage(m_server.Url("/trickle"));
    EXPECT_EQ(outcome.internetError, kTimeout) << outcome;
    EXPECT_TRUE(IsPrefix(outcome.lines, {"a"})) << outcome;
    EXPECT_TRUE(Ended("/trickle").bClientDropped);
}

struct BodyCase {
    const char* name;
    std::string raw;                 // the whole response, sent as is, then the connection closes
    std::vector<std::string> lines;  // what the page holds
    std::optional<DWORD> error;      // the failure expected, if any
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenBody : public testing::TestWithParam<BodyCase> {
protected:
    ScopedEnv m_stall{"QUARN_STALL_TIMEOUT_MS", "5000"};
    LoopbackServer m_server;
};

TEST_P(BrokenBody, EndsWithTheLinesThatArrivedAndTheErrorIfAny)
{
    const BodyCase& c = GetParam();
    Response response;
    response.raw = c.raw;
    m_server.SetPage("/page", response);

    const FetchOutcome outcome = FetchPage(m_server.Url("/page"));
    if (c.error) {
        EXPECT_EQ(outcome.internetError, c.error) << outcome;
        EXPECT_TRUE(IsPrefix(outcome.lines, c.lines)) << outcome;
    } else {
        EXPECT_FALSE(outcome.Raised()) << outcome;
        EXPECT_TRUE(outcome.bEnded);
        EXPECT_EQ(outcome.lines, c.lines);
    }
}

const std::string kOk = "HTTP/1.1 200 OK\r\nConnection: close\r\n";

INSTANTIATE_TEST_SUITE_P(
    Hostile, BrokenBody,
    testing::Values(
        // Closing mid-line: with a length that promised more it is a cut body...
        BodyCase{"CloseMidLineBeforeTheLength", kOk + "Content-Length: 100\r\n\r\none\nfile: 'ab",
                 {"one"}, kConnectionAborted},
        // ...without a length the close is the end of the page, and the last line counts.
        BodyCase{"CloseMidLineWithoutLength", kOk + "\r\none\nfile: 'ab", {"one", "file: 'ab"}, std::nullopt},
        // A length shorter than the body: what follows it is not part of the page.
        BodyCase{"LengthShorterThanTheBody", kOk + "Content-Length: 10\r\n\r\nline one\nfile: 'abc', x\n",
                 {"line one", "f"}, std::nullopt},
        BodyCase{"LengthLongerThanTheBody", kOk + "Content-Length: 5000\r\n\r\nline one\nline two\n",
                 {"line one", "line two"}, kConnectionAborted},
        BodyCase{"ChunkSizeNotHex", kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", {"abc"},
                 kInvalidResponse},
        BodyCase{"ChunkSizeOverflows", kOk + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffffff\r\nabc\r\n",
                 {"abc"}, kInvalidResponse},
        BodyCase{"ChunkLongerThanDeclared",
                 kOk + "Transfer-Encoding: chunked\r\n\r\n4\r\nab\ncd\nef\r\n0\r\n\r\n", {"ab", "cd"},
                 kInvalidResponse},
        BodyCase{"ChunkedWithoutTheLastChunk", kOk + "Transfer-Encoding: chunked\r\n\r\n4\r\nab\nc\r\n",
                 {"ab", "c"}, kConnectionAborted},
        BodyCase{"ChunkCutShort", kOk + "Transfer-Encoding: chunked\r\n\r\n100\r\nab\ncd", {"ab"},
                 kConnectionAborted},
        // Without a status line (HTTP/0.9) the whole reply is the page, as WinINet reads it.
        BodyCase{"NoHeadAtAll", "file: 'abc', x\n", {"file: 'abc', x"}, std::nullopt},
        BodyCase{"EmptyReply", "", {}, kConnectionAborted},
        // A head that never ended is a cut, not an empty page: libcurl calls it a success.
        BodyCase{"HeadCutInTheStatusLine", "HTTP/1.1 20", {}, kConnectionAborted},
        BodyCase{"HeadCutAfterTheStatusLine", "HTTP/1.1 200 OK\r\n", {}, kConnectionAborted},
        BodyCase{"HeadCutInAHeader", kOk + "Content-Len", {}, kConnectionAborted},
        BodyCase{"HeadCutBeforeTheBlankLine", kOk + "Content-Length: 20\r\n", {}, kConnectionAborted},
        BodyCase{"ChunkedHeadCutBeforeTheBlankLine", kOk + "Transfer-Encoding: chunked\r\n", {},
                 kConnectionAborted},
        BodyCase{"HeadWithoutLengthCutInItsBlankLine", kOk + "\r", {}, kConnectionAborted}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST_F(HostileServer, RedirectLoopEndsAfterABoundedNumberOfHops)
{
    m_server.SetPage("/loop", Response::Redirect("/loop"));
    m_server.SetPage("/ping", Response::Redirect("/pong", 301));
    m_server.SetPage("/pong", Response::Redirect("/ping", 307));

    for (const char* path : {"/loop", "/ping"}) {
        const FetchOutcome outcome = FetchPage(m_server.Url(path));
        EXPECT_EQ(outcome.internetError, kRedirectFailed) << path << ": " << outcome;
        EXPECT_TRUE(outcome.lines.empty());
    }
    // Each loop stopped on its own: the server saw a bounded number of requests.
    EXPECT_LE(m_server.Requests().size(), 2u * 11u);
}

TEST_F(HostileServer, RedirectToALocalFileIsNotFollowed)
{
    const TempDir dir;
    const auto secret = dir.Write("secret.html", "file: 'local-secret', x\n");
    for (const std::string& location :
         {FileUrl(secret), "FILE://localhost" + FileUrl(secret).substr(7), "file:" + secret.string()}) {
        m_server.SetPage("/to-file", Response::Redirect(location));
        const FetchOutcome outcome = FetchPage(m_server.Url("/to-file"));
        EXPECT_EQ(outcome.internetError, kRedirectFailed) << location << ": " << outcome;
        EXPECT_EQ(MediaLinkOf(outcome.lines), std::nullopt) << location;
    }
}

} // namespace
} // namespace quarntest
