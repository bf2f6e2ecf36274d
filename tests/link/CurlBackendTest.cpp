// The libcurl backend under the page reader, against real servers on 127.0.0.1: proxies,
// compression, redirects, cookies, and every failure as its internet error code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "LoopbackServer.h"
#include "PageReading.h"
#include "ScopedEnv.h"
#include "TlsLoopbackServer.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "framework/Module.h"
#include "link/PageReader.h"

namespace {

using quarntest::InternetErrorOf;
using quarntest::Lines;
using quarntest::LoopbackServer;
using quarntest::Milliseconds;
using quarntest::ReadAll;
using quarntest::ReadPage;
using quarntest::Response;
using quarntest::ScopedEnv;

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t ClosedPort()
{
    // Port 0 in the zeroed address lets the system pick a free port, and getsockname reads back
    // which one. The socket never listens and is closed before use, so a connection to that port
    // is refused unless another process takes it in between.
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

// googletest builds a new fixture for each test, so each has its own server and the request lists
// checked below start empty.
class CurlBackend : public testing::Test {
protected:
    void SetUp() override { AfxSetCodePageInForce(65001); }
    LoopbackServer m_server;
};

// ---------------------------------------------------------------------------------
// What the server sees and answers.

TEST_F(CurlBackend, ProxyFromTheEnvironmentCarriesTheRequest)
{
    // libcurl honours both spellings of the exclusion list, and an inherited entry matching the
    // host would send the request past the proxy.
    const ScopedEnv noProxy("no_proxy", nullptr);
    const ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    // The lower-case name matters: libcurl does not read HTTP_PROXY in capitals for plain http.
    const ScopedEnv proxy("http_proxy", m_server.Url("").c_str());
    // The name is never looked up: the proxy, this server, gets the whole URL.
    const std::string url = "http://track.example/page?id=7";
    m_server.SetPage("/page", Response::Text("via proxy\n")); // answered as a proxy answers
    EXPECT_EQ(ReadPage(url), Lines{"via proxy"});
    const auto record = m_server.WaitForEnded("/page");
    ASSERT_TRUE(record);
    // A client talking to a proxy puts the whole URL in the request line. A direct request would
    // show only "/page?id=7" here.
    EXPECT_EQ(record->target, url);
    EXPECT_EQ(record->Header("User-Agent"), AfxGetAppName());
}

TEST_F(CurlBackend, CompressedBodyIsDecoded)
{
    static const char kGzipped[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xe7\x2a\xcf\x2f"
                                   "\xca\x49\xe1\x02\x00\xff\x5d\xc5\xc4\x0c\x00\x00\x00";
    // The explicit length keeps the zero bytes inside the data, the first of which is the fourth
    // byte, and the -1 drops only the literal's own terminator.
    Response response = Response::Text(std::string(kGzipped, sizeof kGzipped - 1));
    response.Header("Content-Encoding", "gzip");
    m_server.SetPage("/gz", response);
    EXPECT_EQ(ReadPage(m_server.Url("/gz")), (Lines{"hello", "world"}));
}

TEST_F(CurlBackend, InterimResponseIsSkipped)
{
    Response response;
    // Two response heads in one reply. The length of 9 covers "final\n" and "ok\n", so neither the
    // interim head nor the second one may show up as lines.
    response.raw = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nfinal\nok\n";
    m_server.SetPage("/interim", response);
    EXPECT_EQ(ReadPage(m_server.Url("/interim")), (Lines{"final", "ok"}));
}

TEST_F(CurlBackend, RedirectsAreFollowed)
{
    m_server.SetPage("/target", Response::Text("arrived\n"));
    // The chain mixes both forms of Location: hop1 answers with an absolute URL and hop2 with a
    // bare path, which has to be resolved against the current host.
    m_server.SetPage("/hop2", Response::Redirect("/target", 301));
    m_server.SetPage("/hop1", Response::Redirect(m_server.Url("/hop2"), 307));
    EXPECT_EQ(ReadPage(m_server.Url("/hop1")), Lines{"arrived"});
    const auto record = m_server.WaitForEnded("/target");
    ASSERT_TRUE(record);
    // Checked on the last request of the chain, to show that the header is sent again after
    // redirects.
    EXPECT_EQ(record->Header("User-Agent"), AfxGetAppName());
}

TEST_F(CurlBackend, RedirectToFtpIsNotFollowed)
{
    // The ftp URL names this server's own live port, so the expected code cannot come from a port
    // that refuses connections.
    m_server.SetPage("/to-ftp", Response::Redirect("ftp://127.0.0.1:" + std::to_string(m_server.Port()) + "/x"));
    CPageReader reader;
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(m_server.Url("/to-ftp"))); }), 12156u);
}

// The cookie engine lives as long as one request: a second reader sends none.
TEST_F(CurlBackend, CookiesLastOneRequest)
{
    Response gate = Response::Text("file: 'in', x\n");
    gate.cookieGate = "visit=1";
    m_server.SetPage("/gate", gate);
    m_server.SetPage("/after", Response::Text("x\n"));
    EXPECT_EQ(ReadPage(m_server.Url("/gate")), Lines{"file: 'in', x"});
    EXPECT_EQ(ReadPage(m_server.Url("/after")), Lines{"x"});

    const auto requests = m_server.Requests();
    // Two page reads make three requests: the gate is asked once without the cookie and again with
    // it within the first read, and the second read asks for /after.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_EQ(requests[1].Header("Cookie"), "visit=1");
    EXPECT_EQ(requests[2].target, "/after");
    EXPECT_EQ(requests[2].Header("Cookie"), "");
}

// ---------------------------------------------------------------------------------
// Failures.

TEST_F(CurlBackend, UnusableUrlsRaiseAtOpenWithoutContactingAnyone)
{
    const std::string port = std::to_string(m_server.Port());
    // Text without a scheme, or with one that is not accepted, gives 12006, as does a file URL
    // naming another host. An empty URL, a missing host and a port above 65535 give 12005.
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
        // Filled beforehand to show that ReadLine after a failed Open empties the string as well
        // as returning false, so old text cannot pass for a line.
        CString line("stale");
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_TRUE(line.IsEmpty());
    }
    // Several of the URLs carry this server's real port, so any attempt to connect and ask for a
    // page would have left a record.
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(CurlBackend, InternetErrorsHaveADescription)
{
    CPageReader reader;
    // Catches by hand because the exception object itself is needed. FAIL also returns from the
    // test, so it cannot pass when nothing is thrown.
    try {
        reader.Open(CString(""));
        FAIL() << "no error";
    } catch (const CInternetException& e) {
        char text[512];
        EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
        EXPECT_GT(std::string(text).size(), 0u);
    }
}

TEST_F(CurlBackend, UnreachablePortCannotConnect)
{
    CPageReader reader;
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/page";
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(url)); }), 12029u);
}

TEST_F(CurlBackend, TlsFailureRaisesTheChannelError)
{
    CPageReader reader;
    // Addresses the plain HTTP server as https, so the connection succeeds and the TLS handshake
    // is what fails.
    const std::string url = "https://127.0.0.1:" + std::to_string(m_server.Port()) + "/page";
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(url)); }), 12157u);
}

TEST_F(CurlBackend, UntrustedCertificateIsRefused)
{
    quarntest::TlsLoopbackServer tlsServer;
    CPageReader reader;
    // Self-signed: not trusted (ERROR_INTERNET_INVALID_CA), the fault named.
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(tlsServer.Url("/page"))); }), 12045u);
    // One connection with no page served shows that the refusal came after contact but before any
    // content was delivered.
    EXPECT_EQ(tlsServer.Connections(), 1);
    EXPECT_EQ(tlsServer.PagesServed(), 0);
}

TEST_F(CurlBackend, BrokenRepliesRaise)
{
    // Each reply is sound up to one fault. The first has a valid 6-byte chunk, "first\n", and then
    // a size that is not hexadecimal; the second has the right length, 12, but a body that is not
    // gzip.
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
        // Open and the reads share one lambda because the error may surface in either.
        EXPECT_EQ(InternetErrorOf([&] {
                      reader.Open(CString(m_server.Url(path)));
                      ReadAll(reader);
                  }),
                  c.code);
    }
}

TEST_F(CurlBackend, CutMidBodyRaisesFromTheReadThatMeetsIt)
{
    // The end of a body is recognised differently in the two framings, by a byte count or by a
    // final chunk, so the cut is tried with both.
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
        // The unfinished third line must raise and not be handed out as "partial line", while the
        // two complete lines before it are still delivered.
        EXPECT_EQ(InternetErrorOf([&] { reader.ReadLine(line); }), 12030u);
    }
}

TEST_F(CurlBackend, StallBeforeTheHeadersTimesOutAtOpen)
{
    // The limit is set before the reader exists, and the head comes 20 seconds late against a
    // limit of one second, so a slow machine does not blur the result.
    const ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "1000");
    Response response = Response::Text("late\n");
    response.headDelay = Milliseconds(20000);
    m_server.SetPage("/slow-head", response);
    CPageReader reader;
    EXPECT_EQ(InternetErrorOf([&] { reader.Open(CString(m_server.Url("/slow-head"))); }), 12002u);
}

TEST_F(CurlBackend, StallInTheBodyTimesOutInReadLine)
{
    const ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "1000");
    m_server.SetPage("/slow-body", Response::Text("first\n").Part("second\n", Milliseconds(20000)));
    CPageReader reader;
    // Open stands outside the error check because it has to succeed: the head and the first line
    // arrive at once, and only the second part stalls.
    reader.Open(CString(m_server.Url("/slow-body")));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "first");
    EXPECT_EQ(InternetErrorOf([&] { reader.ReadLine(line); }), 12002u);
}

TEST_F(CurlBackend, SteadyTrickleStillEndsAtTheTotalTimeOut)
{
    // The pauses of 50 ms stay far below the stall limit of 5000 ms, while the whole body would
    // take about 10 seconds (200 parts). Only the total limit of 600 ms can therefore end the
    // read.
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

} // namespace
