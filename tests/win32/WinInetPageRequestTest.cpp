// What the shared cases (tests/cases) cannot show of a page request on WinINet: its total
// limit while bytes keep trickling in (WinINet's own reads would wait for a full buffer,
// and under Wine its wait for a head goes on after its handle is closed), and that
// WinINet's cookie store, the user's, is neither read nor written.
// Each server here is a small one of the test's own on 127.0.0.1, scripted per
// connection, every loop bounded.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/CookieJar.h"
#include "framework/Exceptions.h"
#include "framework/NetOptions.h"
#include "framework/Threads.h"
#include "link/PageReader.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace {

constexpr DWORD kAcceptWaitMs = 30'000; // bound on the wait for the program's connection

// Sets a variable of the C runtime's environment, which the framework reads, for the
// object's lifetime.
class ScopedCrtEnv {
public:
    ScopedCrtEnv(std::string name, const char* value) : m_name(std::move(name))
    {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        _putenv_s(m_name.c_str(), value);
    }
    ScopedCrtEnv(const ScopedCrtEnv&) = delete;
    ScopedCrtEnv& operator=(const ScopedCrtEnv&) = delete;
    ~ScopedCrtEnv() { _putenv_s(m_name.c_str(), m_old ? m_old->c_str() : ""); }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Answers connections in turn, up to a number: reads each request's head, then hands the
// socket to the script with the connection's number (from 0).
class ScriptedServer {
public:
    // Runs until it has answered, or until the program has gone or the test ends.
    using Script = std::function<void(int nConnection, SOCKET, const std::atomic<bool>& stopping)>;

    explicit ScriptedServer(Script script, int nConnections = 1) : m_script(std::move(script)), m_nConnections(nConnections)
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int nLength = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), nLength) != 0 || ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_nPort = ::ntohs(address.sin_port);
        m_thread = CWorkerThread([this] { Serve(); });
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer()
    {
        m_bStop = true;
        ::closesocket(m_listener);
        m_thread.Join();
        ::WSACleanup();
    }

    unsigned Port() const { return m_nPort; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_nPort) + path; }
    // The heads of the requests received so far, in turn.
    std::vector<std::string> Heads()
    {
        const std::lock_guard<CCriticalSection> guard(m_lock);
        return m_heads;
    }

private:
    void Serve()
    {
        for (int nConnection = 0; nConnection < m_nConnections && !m_bStop; ++nConnection) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(m_listener, &ready);
            timeval wait{static_cast<long>(kAcceptWaitMs / 1000), 0};
            if (::select(0, &ready, nullptr, nullptr, &wait) != 1)
                return;
            const SOCKET connection = ::accept(m_listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                const int n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(n));
            }
            {
                const std::lock_guard<CCriticalSection> guard(m_lock);
                m_heads.push_back(head);
            }
            m_script(nConnection, connection, m_bStop);
            ::shutdown(connection, SD_SEND);
            ::closesocket(connection);
        }
    }

    Script m_script;
    int m_nConnections;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    CCriticalSection m_lock;
    std::vector<std::string> m_heads;
    CWorkerThread m_thread;
};

bool Send(SOCKET s, const std::string& bytes)
{
    return ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

// Waits without answering until the program closes the connection or the test ends.
void SayNothing(int, SOCKET s, const std::atomic<bool>& stopping)
{
    for (int i = 0; i < 600 && !stopping; ++i) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{0, 100'000};
        char ch = 0;
        if (::select(0, &readable, nullptr, nullptr, &wait) == 1 && ::recv(s, &ch, 1, 0) <= 0)
            return;
    }
}

// The internet error a read of the whole page ends in; 0 when it ends without one.
DWORD ReadToTheEnd(const std::string& url, const CNetOptions& options = {})
{
    try {
        CPageReader reader(options);
        reader.Open(CString(url));
        CString line;
        for (int nLines = 0; nLines < 100000 && reader.ReadLine(line); ++nLines) {
        }
        return 0;
    } catch (const CInternetException& e) {
        return e.m_dwError;
    }
}

// Bytes come, never the whole answer: only the total limit can end the page before the
// server gives up (and then the body would end cut, without an error). WinINet's own
// reads would wait for a full buffer, and under Wine its wait for a head goes on after
// its handle is closed.
TEST(WinInetPageRequest, AnAnswerThatKeepsTricklingEndsAtTheTotalLimit)
{
    const ScopedCrtEnv stall("QUARN_STALL_TIMEOUT_MS", "5000");
    const ScopedCrtEnv total("QUARN_TOTAL_TIMEOUT_MS", "1500");
    const struct {
        const char* what;
        const char* first;
        const char* next; // every 100 ms
    } cases[] = {
        {"its head, a line at a time", "HTTP/1.1 200 OK\r\n", "X-Line: x\r\n"},
        {"its body, a byte at a time", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x"},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&c](int, SOCKET s, const std::atomic<bool>& stopping) {
            Send(s, c.first);
            for (int i = 0; i < 600 && !stopping && Send(s, c.next); ++i)
                ::Sleep(100);
        });
        EXPECT_EQ(ReadToTheEnd(server.Url("/trickle.html")), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)) << c.what;
    }
}

TEST(WinInetPageRequest, AServerThatNeverAnswersEndsAtTheStallLimit)
{
    const ScopedCrtEnv stall("QUARN_STALL_TIMEOUT_MS", "1000");
    ScriptedServer server(SayNothing);
    EXPECT_EQ(ReadToTheEnd(server.Url("/silent.html")), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

// The program carries the cookies of a page's redirects itself; WinINet's store holds
// the user's browsing cookies and must stay as it is.
TEST(WinInetPageRequest, WinInetsCookieStoreIsNeitherReadNorWritten)
{
    ScriptedServer server([](int, SOCKET s, const std::atomic<bool>&) {
        Send(s, "HTTP/1.1 200 OK\r\nSet-Cookie: written=1; Path=/\r\nContent-Length: 2\r\n\r\nx\n");
    });
    const std::string url = server.Url("/store.html");
    ASSERT_TRUE(::InternetSetCookieA(url.c_str(), "stored", "1"));
    EXPECT_EQ(ReadToTheEnd(url), 0u);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0].find("Cookie:"), std::string::npos) << server.Heads()[0];
    char cookies[256] = {};
    DWORD dwLength = sizeof cookies;
    ASSERT_TRUE(::InternetGetCookieA(url.c_str(), nullptr, cookies, &dwLength));
    EXPECT_STREQ(cookies, "stored=1");
}

bool Holds(const std::string& head, const std::string& line)
{
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// The run's header lines and the user's cookies go with every hop, the cookies chosen
// anew for each with those a server set on the way; a page asks for compression.
TEST(WinInetPageRequest, TheRunsHeadersAndCookiesGoWithEveryHop)
{
    ScriptedServer server(
        [](int nConnection, SOCKET s, const std::atomic<bool>&) {
            if (nConnection == 0)
                Send(s, "HTTP/1.1 302 Found\r\nLocation: /b/page.html\r\nSet-Cookie: hop=1; Path=/b\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
            else
                Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nx\n");
        },
        2);
    CNetOptions options;
    options.headers = {"X-Quarn: one", "User-Agent: quarn-custom"};
    options.pCookies = std::make_shared<const CCookieJar>(
        CCookieJar::Parse("127.0.0.1\tFALSE\t/\tFALSE\t0\tuser\tu\n127.0.0.1\tFALSE\t/b\tFALSE\t0\tother\to\n"));
    EXPECT_EQ(ReadToTheEnd(server.Url("/a.html"), options), 0u);
    const std::vector<std::string> heads = server.Heads();
    ASSERT_EQ(heads.size(), 2u);
    for (const std::string& head : heads) {
        EXPECT_TRUE(Holds(head, "X-Quarn: one")) << head;
        EXPECT_TRUE(Holds(head, "User-Agent: quarn-custom")) << head;
        EXPECT_TRUE(Holds(head, "Accept-Encoding: gzip, deflate")) << head;
    }
    EXPECT_TRUE(Holds(heads[0], "Cookie: user=u")) << heads[0];
    EXPECT_TRUE(Holds(heads[1], "Cookie: other=o; hop=1; user=u")) << heads[1];
}

// The run's proxy takes every request, those to this machine too; none means none,
// whatever the system's settings say.
TEST(WinInetPageRequest, TheRunsProxyOrNone)
{
    ScriptedServer proxy([](int, SOCKET s, const std::atomic<bool>&) {
        Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nx\n");
    });
    ScriptedServer server([](int, SOCKET s, const std::atomic<bool>&) {
        Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nx\n");
    });
    CNetOptions options;
    options.strProxy = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(ReadToTheEnd(server.Url("/via.html"), options), 0u);
    ASSERT_EQ(proxy.Heads().size(), 1u);
    EXPECT_EQ(proxy.Heads()[0].rfind("GET " + server.Url("/via.html") + " HTTP/1.1\r\n", 0), 0u) << proxy.Heads()[0];

    const ScopedCrtEnv systemProxy("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str());
    const ScopedCrtEnv noExceptions("no_proxy", "");
    options.strProxy = "";
    EXPECT_EQ(ReadToTheEnd(server.Url("/direct.html"), options), 0u);
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0].rfind("GET /direct.html HTTP/1.1\r\n", 0), 0u) << server.Heads()[0];
}

} // namespace
