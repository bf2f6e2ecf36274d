// The page reader on WinINet, fetching pages from the loopback server that the test
// runner starts beside Wine (see scripts/win32-wine.sh --with-server).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PageReading.h"
#include "TestPaths.h"
#include "framework/Exceptions.h"
#include "framework/Module.h"
#include "link/MediaLinkScanner.h"
#include "link/PageReader.h"
#include "link/ResolveMediaLink.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace {

using quarntest::InternetErrorOf;
using quarntest::Lines;
using quarntest::ReadAll;
using quarntest::ReadPage;
using namespace std::string_literals;

// The loopback server's address, its page folder and its request log.
class LoopbackPages {
public:
    LoopbackPages()
        : m_port(quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT")),
          m_dir(quarnwin::RequiredEnv("QUARN_TEST_SERVER_DIR")),
          m_log(quarnwin::RequiredEnv("QUARN_TEST_SERVER_LOG"))
    {
    }

    // Serves bytes at /name and returns the page URL.
    std::string Put(const std::string& name, std::string_view bytes) const
    {
        quarnwin::WriteFile(m_dir + "\\" + name, bytes);
        return Url(name);
    }
    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + m_port + "/" + name; }

    // The log line of the first finished request for /name, split at tabs: method,
    // target, status, bytes sent, bytes planned, "dropped" or "complete", User-Agent.
    // The server logs a request shortly after it ends; the wait is bounded.
    std::vector<std::string> LogEntry(const std::string& name) const
    {
        for (int nTry = 0; nTry < 200; ++nTry) {
            std::ifstream log(m_log);
            std::string line;
            while (std::getline(log, line)) {
                std::vector<std::string> fields;
                std::stringstream split(line);
                std::string field;
                while (std::getline(split, field, '\t'))
                    fields.push_back(field);
                if (fields.size() >= 2 && fields[1] == "/" + name)
                    return fields;
            }
            ::Sleep(50);
        }
        return {};
    }

private:
    std::string m_port;
    std::string m_dir;
    std::string m_log;
};

// A loopback port that nothing listens on.
std::string ClosedPort()
{
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    ::WSACleanup();
    return std::to_string(ntohs(address.sin_port));
}

TEST(PageReaderWinInet, LinesOfAnInternetStream)
{
    struct Case {
        const char* name;
        std::string body;
        Lines expected;
    };
    const std::string s127(127, 'x');
    const std::string s128(128, 'y');
    const std::string s1000(1000, 'z');
    const Case cases[] = {
        {"lf", "one\ntwo\n", {"one", "two"}},
        {"crlf reads like lf", "one\r\ntwo\r\n", {"one", "two"}},
        {"cr alone ends no line", "a\rb\rc", {"abc"}},
        {"last line without lf", "abc", {"abc"}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
        {"empty body", "", {}},
        {"lone cr after the last lf", "a\n\r", {"a"}},
        {"long lines", s127 + "\n" + s128 + "\n" + s1000 + "\n" + s127, {s127, s128, s1000, s127}},
        {"nul cuts its piece", "ab\0cd\nnext\n"s, {"ab", "next"}},
        {"nul at line start", "\0x\nnext\n"s, {"", "next"}},
        {"bytes pass unchanged", "\xCD\xF8\xD2\xB3\xFF\n", {"\xCD\xF8\xD2\xB3\xFF"}},
    };
    const LoopbackPages pages;
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = pages.Put("lines" + std::to_string(n++) + ".html", c.body);
        EXPECT_EQ(ReadPage(url), c.expected) << c.name;
    }
}

TEST(PageReaderWinInet, AgentNameIsTheApplicationName)
{
    const LoopbackPages pages;
    ReadPage(pages.Put("agent.html", "x\n"));
    const std::vector<std::string> entry = pages.LogEntry("agent.html");
    ASSERT_GE(entry.size(), 7u);
    EXPECT_EQ(entry[0], "GET");
    EXPECT_EQ(entry[6], AfxGetAppName());
    EXPECT_EQ(std::string(AfxGetAppName()), "win32_wininet_tests");
}

TEST(PageReaderWinInet, ErrorStatusBodyIsReadAsThePage)
{
    const LoopbackPages pages;
    // The server answers a missing page with 404 and a body of its own.
    CPageReader reader;
    EXPECT_NO_THROW(reader.Open(CString(pages.Url("missing.html"))));
    CString line;
    EXPECT_NO_THROW(while (reader.ReadLine(line)) {});
    const std::vector<std::string> entry = pages.LogEntry("missing.html");
    ASSERT_GE(entry.size(), 3u);
    EXPECT_EQ(entry[2], "404");
}

// What WinINet does with the unread rest of a response (drop the connection, or drain
// it for reuse) is its own; the reader only stops reading and closes.
TEST(PageReaderWinInet, ClosingAfterTheFirstLineStopsTheReader)
{
    const LoopbackPages pages;
    std::string body = "head\n";
    const std::string filler = std::string(63, 'f') + "\n";
    while (body.size() < 1024 * 1024)
        body += filler;
    CPageReader reader;
    reader.Open(CString(pages.Put("large.html", body)));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "head");
    reader.Close();
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
    reader.Close(); // a second close does nothing
    EXPECT_FALSE(reader.ReadLine(line));
}

TEST(PageReaderWinInet, ResolvesTheMediaLinkFromTheFirstMarkedLine)
{
    const LoopbackPages pages;
    const std::string url = pages.Put("track.html", "<html>\r\nplayer({file: \"abc/123\", x});\r\nfile: \"zz\",\r\n");
    CPageReader reader;
    const CMediaLinkScanner scanner("media.example", 936);
    CString link("kept");
    ASSERT_TRUE(ResolveMediaLink(reader, CString(url), scanner, link));
    EXPECT_EQ(link, "http://media.example/djmusic/abc/123.mp4");
}

TEST(PageReaderWinInet, UrlsTheOpenerCannotOpen)
{
    const LoopbackPages pages;
    struct Case {
        const char* name;
        std::string url;
        DWORD dwExpected; // 0: any internet error
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"no scheme", "127.0.0.1:" + quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT") + "/x.html", 0},
        {"unknown scheme", "quarn://127.0.0.1/x", 0},
        {"connection refused", "http://127.0.0.1:" + ClosedPort() + "/x.html", ERROR_INTERNET_CANNOT_CONNECT},
    };
    for (const Case& c : cases) {
        CPageReader reader;
        const DWORD dwError = InternetErrorOf([&] { reader.Open(CString(c.url)); });
        if (c.dwExpected != 0)
            EXPECT_EQ(dwError, c.dwExpected) << c.name;
        else
            EXPECT_NE(dwError, 0u) << c.name;
        CString line;
        EXPECT_FALSE(reader.ReadLine(line)) << c.name;
    }
}

TEST(PageReaderWinInet, EachReaderSendsOneRequest)
{
    const LoopbackPages pages;
    const std::string url = pages.Put("twice.html", "a\n");
    EXPECT_EQ(ReadPage(url), Lines{"a"});
    EXPECT_EQ(ReadPage(url), Lines{"a"});
    int nRequests = 0;
    for (int nTry = 0; nTry < 200 && nRequests < 2; ++nTry) {
        nRequests = 0;
        std::ifstream log(quarnwin::RequiredEnv("QUARN_TEST_SERVER_LOG"));
        std::string line;
        while (std::getline(log, line))
            nRequests += line.find("\t/twice.html\t") != std::string::npos ? 1 : 0;
        if (nRequests < 2)
            ::Sleep(50);
    }
    EXPECT_EQ(nRequests, 2);
}

} // namespace
