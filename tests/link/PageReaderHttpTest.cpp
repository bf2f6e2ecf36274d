// The page reader against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "PageReading.h"
#include "ScopedEnv.h"
#include "TlsLoopbackServer.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "framework/Module.h"
#include "link/PageReader.h"
#include "link/ResolveMediaLink.h"

namespace {

using quarntest::BodyPart;
using quarntest::LoopbackServer;
using quarntest::Milliseconds;
using quarntest::Response;
using quarntest::ScopedEnv;
using quarntest::InternetErrorOf;
using quarntest::Lines;
using quarntest::ReadAll;
using quarntest::ReadPage;

std::string Run(std::size_t n, char ch)
{
    return std::string(n, ch);
}

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class PageReaderHttp : public testing::Test {
protected:
    void SetUp() override { AfxSetCodePageInForce(65001); }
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

Lines ManyCrLfLines()
{
    Lines lines;
    for (int i = 0; i < 700; ++i)
        lines.push_back("line " + std::to_string(i) + " of a page that spans several read buffers");
    return lines;
}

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

enum class Delivery { ContentLength, OneChunk, ThreeByteChunks, Trickled };

const char* DeliveryName(Delivery delivery)
{
    switch (delivery) {
    case Delivery::ContentLength: return "ContentLength";
    case Delivery::OneChunk: return "OneChunk";
    case Delivery::ThreeByteChunks: return "ThreeByteChunks";
    case Delivery::Trickled: return "Trickled";
    }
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
        response.nChunkSize = 3;
        break;
    case Delivery::Trickled: {
        // Pieces that arrive apart, so reads come back short at odd places.
        response.body.clear();
        const std::size_t nPieces = 6;
        const std::size_t nPiece = body.size() / nPieces + 1;
        for (std::size_t pos = 0; pos < body.size(); pos += nPiece)
            response.Part(body.substr(pos, nPiece), Milliseconds(pos == 0 ? 0 : 5));
        break;
    }
    }
    return response;
}

class BodyLines : public PageReaderHttp, public testing::WithParamInterface<std::tuple<BodyCase, Delivery>> {};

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
    const std::string target = "/track?id=12&name=%41b#frag";
    EXPECT_EQ(ReadPage(m_server.Url(target)), Lines{"x"});

    const auto record = m_server.WaitForEnded("/track");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->method, "GET");
    EXPECT_EQ(record->target, "/track?id=12&name=%41b"); // the fragment never travels
    EXPECT_EQ(record->Header("User-Agent"), AfxGetAppName());
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(PageReaderHttp, ProxyFromTheEnvironmentCarriesTheRequest)
{
    const ScopedEnv noProxy("no_proxy", nullptr);
    const ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    const ScopedEnv proxy("http_proxy", m_server.Url("").c_str());
    // The name is never looked up: the proxy, this server, gets the whole URL.
    const std::string url = "http://track.example/page?id=7";
    m_server.SetPage("http://track.example/page", Response::Text("via proxy\n"));
    EXPECT_EQ(ReadPage(url), Lines{"via proxy"});
    const auto record = m_server.WaitForEnded("http://track.example/page");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->target, url);
    EXPECT_EQ(record->Header("User-Agent"), AfxGetAppName());
}

TEST_F(PageReaderHttp, CompressedBodyIsDecoded)
{
    static const char kGzipped[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xe7\x2a\xcf\x2f"
                                   "\xca\x49\xe1\x02\x00\xff\x5d\xc5\xc4\x0c\x00\x00\x00";
    Response response = Response::Text(std::string(kGzipped, sizeof kGzipped - 1));
    response.Header("Content-Encoding", "gzip");
    m_server.SetPage("/gz", response);
    EXPECT_EQ(ReadPage(m_server.Url("/gz")), (Lines{"hello", "world"}));
}

TEST_F(PageReaderHttp, InterimResponseIsSkipped)
{
    Response response;
    response.raw = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nfinal\nok\n";
    m_server.SetPage("/interim", response);
    EXPECT_EQ(ReadPage(m_server.Url("/interim")), (Lines{"final", "ok"}));
}

TEST_F(PageReaderHttp, RedirectsAreFollowed)
{
    m_server.SetPage("/target", Response::Text("arrived\n"));
    m_server.SetPage("/hop2", Response::Redirect("/target", 301));
    m_server.SetPage("/hop1", Response::Redirect(m_server.Url("/hop2"), 307));
    EXPECT_EQ(ReadPage(m_server.Url("/hop1")), Lines{"arrived"});
    const auto record = m_server.WaitForEnded("/target");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Header("User-Agent"), AfxGetAppName());
}

TEST_F(PageReaderHttp, RedirectToFtpIsNotFollowed)
{
    m_server.SetPage("/to-ftp", Response::Redirect("ftp://127.0.0.1:" + std::to_string(m_server.Port()) + "/x"));
    CPageReader reader;
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(m_server.Url("/to-ftp"))); }), 12156u);
}

// The cookie engine lives as long as one request: a second reader sends none.
TEST_F(PageReaderHttp, CookiesLastOneRequest)
{
    Response gate = Response::Text("file: 'in', x\n");
    gate.cookieGate = "visit=1";
    m_server.SetPage("/gate", gate);
    m_server.SetPage("/after", Response::Text("x\n"));
    EXPECT_EQ(ReadPage(m_server.Url("/gate")), Lines{"file: 'in', x"});
    EXPECT_EQ(ReadPage(m_server.Url("/after")), Lines{"x"});

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_EQ(requests[1].Header("Cookie"), "visit=1");
    EXPECT_EQ(requests[2].target, "/after");
    EXPECT_EQ(requests[2].Header("Cookie"), "");
}

// ---------------------------------------------------------------------------------
// Failures.

TEST_F(PageReaderHttp, UnusableUrlsRaiseAtOpenWithoutContactingAnyone)
{
    const std::string port = std::to_string(m_server.Port());
    const struct {
        std::string url;
        DWORD code;
    } cases[] = {
        {"", 12005},
        {"127.0.0.1:" + port + "/page", 12006},
        {"localhost/page", 12006},
        {"www.example.com/track/1", 12006},
        {"gopher://127.0.0.1:" + port + "/", 12006},
        {"mailto:someone@example.com", 12006},
        {"file://otherhost/etc/hostname", 12006},
        {"http://", 12005},
        {"http://127.0.0.1:99999/", 12005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CPageReader reader;
        EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(c.url)); }), c.code);
        CString line("stale");
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_TRUE(line.IsEmpty());
    }
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(PageReaderHttp, InternetErrorsHaveADescription)
{
    CPageReader reader;
    try {
        reader.Open(CString(""));
        FAIL() << "no error";
    } catch (const CInternetException& e) {
        char text[512];
        EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
        EXPECT_GT(std::string(text).size(), 0u);
    }
}

TEST_F(PageReaderHttp, UnreachablePortCannotConnect)
{
    CPageReader reader;
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/page";
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(url)); }), 12029u);
}

TEST_F(PageReaderHttp, TlsFailureRaisesTheChannelError)
{
    CPageReader reader;
    const std::string url = "https://127.0.0.1:" + std::to_string(m_server.Port()) + "/page";
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(url)); }), 12157u);
}

TEST_F(PageReaderHttp, UntrustedCertificateIsRefused)
{
    quarntest::TlsLoopbackServer tlsServer;
    CPageReader reader;
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(tlsServer.Url("/page"))); }), 12175u);
    EXPECT_EQ(tlsServer.Connections(), 1);
    EXPECT_EQ(tlsServer.PagesServed(), 0);
}

TEST_F(PageReaderHttp, BrokenRepliesRaise)
{
    const struct {
        const char* name;
        std::string raw;
        DWORD code;
    } cases[] = {
        {"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nfirst\n\r\nzz\r\nmore\r\n", 12152},
        {"BadGzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzipped\n", 12152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name;
        Response response;
        response.raw = c.raw;
        m_server.SetPage(path, response);
        CPageReader reader;
        EXPECT_EQ(InternetErrorOf([&] {
                      reader.Open(CString(m_server.Url(path)));
                      ReadAll(reader);
                  }),
                  c.code);
    }
}

TEST_F(PageReaderHttp, CutMidBodyRaisesFromTheReadThatMeetsIt)
{
    for (const bool bChunked : {false, true}) {
        SCOPED_TRACE(bChunked ? "chunked" : "content length");
        Response response = Response::Text("line one\nline two\npartial line");
        response.bChunked = bChunked;
        response.bCut = true;
        m_server.SetPage("/cut", response);

        CPageReader reader;
        reader.Open(CString(m_server.Url("/cut")));
        CString line;
        ASSERT_TRUE(reader.ReadLine(line));
        EXPECT_EQ(line, "line one");
        ASSERT_TRUE(reader.ReadLine(line));
        EXPECT_EQ(line, "line two");
        EXPECT_EQ(InternetErrorOf([&] { reader.ReadLine(line); }), 12030u);
    }
}

TEST_F(PageReaderHttp, StallBeforeTheHeadersTimesOutAtOpen)
{
    const ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "1000");
    Response response = Response::Text("late\n");
    response.headDelay = Milliseconds(20000);
    m_server.SetPage("/slow-head", response);
    CPageReader reader;
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(m_server.Url("/slow-head"))); }), 12002u);
}

TEST_F(PageReaderHttp, StallInTheBodyTimesOutInReadLine)
{
    const ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "1000");
    m_server.SetPage("/slow-body", Response::Text("first\n").Part("second\n", Milliseconds(20000)));
    CPageReader reader;
    reader.Open(CString(m_server.Url("/slow-body")));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "first");
    EXPECT_EQ(InternetErrorOf([&] { reader.ReadLine(line); }), 12002u);
}

TEST_F(PageReaderHttp, SteadyTrickleStillEndsAtTheTotalTimeOut)
{
    const ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "5000");
    const ScopedEnv total("QUARN_TOTAL_TIMEOUT_MS", "600");
    Response response = Response::Text("start\n");
    for (int i = 0; i < 200; ++i)
        response.Part("tick\n", Milliseconds(50));
    m_server.SetPage("/trickle", response);
    CPageReader reader;
    EXPECT_EQ(InternetErrorOf([&] {
                  reader.Open(CString(m_server.Url("/trickle")));
                  ReadAll(reader);
              }),
              12002u);
}

// ---------------------------------------------------------------------------------
// Laziness and closing.

constexpr std::uint64_t kFillerLines = 2'000'000; // about 60 MB

TEST_F(PageReaderHttp, ClosingAfterTheFirstLineAbandonsTheBody)
{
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
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(PageReaderHttp, ReadBeforeOpenGivesNothing)
{
    CPageReader reader;
    CString line("stale");
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(PageReaderHttp, ResolvingStopsAtTheFirstMarkerLine)
{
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
    EXPECT_TRUE(record->bClientDropped);
    EXPECT_LT(record->nBodyBytesSent, record->nBodyBytesPlanned / 4);
}

TEST_F(PageReaderHttp, ResolvingAPageWithoutMarkerLeavesTheLinkAlone)
{
    m_server.SetPage("/plain", Response::Text("<html>\nnothing to see\n</html>\n"));
    CPageReader reader;
    const CMediaLinkScanner scanner("media.test", AfxGetCodePageInForce());
    CString link("untouched");
    EXPECT_FALSE(ResolveMediaLink(reader, CString(m_server.Url("/plain")), scanner, link));
    EXPECT_EQ(link, "untouched");
}

} // namespace
