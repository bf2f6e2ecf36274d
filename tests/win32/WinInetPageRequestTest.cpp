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

#include "framework/Exceptions.h"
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

// Answers one connection: reads the request's head, then hands the socket to the script.
class OneAnswerServer {
public:
    // Runs until it has answered, or until the program has gone or the test ends.
    using Script = std::function<void(SOCKET, const std::atomic<bool>& stopping)>;

    explicit OneAnswerServer(Script script) : m_script(std::move(script))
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
    OneAnswerServer(const OneAnswerServer&) = delete;
    OneAnswerServer& operator=(const OneAnswerServer&) = delete;
    ~OneAnswerServer()
    {
        m_bStop = true;
        ::closesocket(m_listener);
        m_thread.Join();
        ::WSACleanup();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_nPort) + path; }
    std::string Head()
    {
        const std::lock_guard<CCriticalSection> guard(m_lock);
        return m_head;
    }

private:
    void Serve()
    {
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
            m_head = head;
        }
        m_script(connection, m_bStop);
        ::closesocket(connection);
    }

    Script m_script;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    CCriticalSection m_lock;
    std::string m_head;
    CWorkerThread m_thread;
};

bool Send(SOCKET s, const std::string& bytes)
{
    return ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

// Waits without answering until the program closes the connection or the test ends.
void SayNothing(SOCKET s, const std::atomic<bool>& stopping)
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
DWORD ReadToTheEnd(const std::string& url)
{
    try {
        CPageReader reader;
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
        OneAnswerServer server([&c](SOCKET s, const std::atomic<bool>& stopping) {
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
    OneAnswerServer server(SayNothing);
    EXPECT_EQ(ReadToTheEnd(server.Url("/silent.html")), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

// The program carries the cookies of a page's redirects itself; WinINet's store holds
// the user's browsing cookies and must stay as it is.
TEST(WinInetPageRequest, WinInetsCookieStoreIsNeitherReadNorWritten)
{
    OneAnswerServer server([](SOCKET s, const std::atomic<bool>&) {
        Send(s, "HTTP/1.1 200 OK\r\nSet-Cookie: written=1; Path=/\r\nContent-Length: 2\r\n\r\nx\n");
    });
    const std::string url = server.Url("/store.html");
    ASSERT_TRUE(::InternetSetCookieA(url.c_str(), "stored", "1"));
    EXPECT_EQ(ReadToTheEnd(url), 0u);
    EXPECT_EQ(server.Head().find("Cookie:"), std::string::npos) << server.Head();
    char cookies[256] = {};
    DWORD dwLength = sizeof cookies;
    ASSERT_TRUE(::InternetGetCookieA(url.c_str(), nullptr, cookies, &dwLength));
    EXPECT_STREQ(cookies, "stored=1");
}

} // namespace
