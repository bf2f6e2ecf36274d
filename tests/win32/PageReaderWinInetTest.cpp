// The page reader on WinINet, fetching pages from the loopback server that the test
// runner starts beside Wine (see scripts/win32-wine.sh --with-server): what the shared
// cases (tests/cases), which see only quarn-resolve's output, cannot show.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PageReading.h"
#include "TestPaths.h"
#include "framework/Exceptions.h"
#include "framework/Module.h"
#include "link/PageReader.h"

namespace {

using quarntest::Lines;
using quarntest::ReadPage;

constexpr int kLogPolls = 1200; // of 50 ms: the bound of every wait for the server's log

// The loopback server's address, its page folder and its request log.
class LoopbackPages {
public:
    LoopbackPages()
        : m_port(quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT")),
          m_dir(quarnwin::RequiredEnv("QUARN_TEST_SERVER_DIR"))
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
        for (int nTry = 0; nTry < kLogPolls; ++nTry) {
            for (const std::string& line : quarnwin::ServerLogLines()) {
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
};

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

TEST(PageReaderWinInet, EachReaderSendsOneRequest)
{
    const LoopbackPages pages;
    const std::string url = pages.Put("twice.html", "a\n");
    EXPECT_EQ(ReadPage(url), Lines{"a"});
    EXPECT_EQ(ReadPage(url), Lines{"a"});
    int nRequests = 0;
    for (int nTry = 0; nTry < kLogPolls && nRequests < 2; ++nTry) {
        nRequests = 0;
        for (const std::string& line : quarnwin::ServerLogLines())
            nRequests += line.find("\t/twice.html\t") != std::string::npos ? 1 : 0;
        if (nRequests < 2)
            ::Sleep(50);
    }
    EXPECT_EQ(nRequests, 2);
}

} // namespace
