// Page readers one after another against a server that keeps connections open: a page
// read to its end leaves its connection for the next reader, an abandoned one does not.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "framework/CodePage.h"
#include "link/PageReader.h"

namespace {

constexpr int kMaxConnections = 16;
constexpr int kMaxRequestsPerConnection = 16;
constexpr std::uint64_t kLargeBody = 64ull << 20;
// The slice divides the large body evenly, 4096 times 16 KB, so a complete transfer sends exactly
// the promised Content-Length.
constexpr std::size_t kSlice = 16 << 10;

// HTTP/1.1 on 127.0.0.1 with keep-alive: "/small" is a short page with a length, "/large"
// is 64 MB of lines. Counts connections and what it sent of "/large".
class CKeepAliveServer {
public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
    // back. The acceptor starts last, when the port and all members are set.
    CKeepAliveServer()
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listenFd, kMaxConnections) != 0
            || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        m_nPort = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    // The order matters. The stop flag goes first, then the shutdowns wake threads blocked in
    // accept, recv or send. The acceptor is joined before the workers because it adds to their
    // list. Descriptors are closed after the joins, so no thread can be using a number that the
    // system has given out again.
    ~CKeepAliveServer()
    {
        m_bStop = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_clients)
                ::shutdown(fd, SHUT_RDWR);
        }
        m_acceptor.join();
        for (std::thread& worker : m_workers)
            worker.join();
        for (int fd : m_clients)
            ::close(fd);
        ::close(m_listenFd);
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
    }

    int Connections() const { return m_nConnections; }
    int Requests() const { return m_nRequests; }
    std::uint64_t LargeBytesSent() const { return m_nLargeSent; }

    // Waits (bounded) until the server has stopped sending "/large".
    bool WaitForLargeDone() const
    {
        // At most 1000 waits of 10 ms, so a server that never finishes fails the test after about
        // ten seconds instead of hanging it.
        for (int i = 0; i < 1000 && !m_bLargeDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_bLargeDone;
    }

private:
    void AcceptLoop()
    {
        for (int i = 0; i < kMaxConnections && !m_bStop; ++i) {
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                return;
            // A small send buffer keeps the count of sent bytes near what the client really took;
            // the abandoned-page test relies on that.
            const int nSendBuffer = 64 << 10;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof nSendBuffer);
            ++m_nConnections;
            // The client and its worker are entered under one lock. If the destructor has already
            // gone through the list, the stop flag is set too, and the new worker leaves before
            // its first recv.
            std::lock_guard lock(m_mutex);
            m_clients.push_back(fd);
            m_workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd)
    {
        // Lives across requests: bytes that came in behind one head are the start of the next one
        // and must not be thrown away.
        std::string pending;
        char buffer[4096];
        for (int nServed = 0; nServed < kMaxRequestsPerConnection && !m_bStop;) {
            const size_t nEnd = pending.find("\r\n\r\n");
            if (nEnd == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                pending.append(buffer, static_cast<size_t>(n));
                continue;
            }
            const std::string head = pending.substr(0, nEnd);
            // Removes the head and its four-byte blank-line mark, leaving what belongs to the next
            // request.
            pending.erase(0, nEnd + 4);
            ++nServed;
            ++m_nRequests;
            // The space after the path makes this an exact match, so "/large2" or "/large?x" would
            // get the small page.
            if (head.rfind("GET /large ", 0) == 0) {
                SendLarge(fd);
                return;
            }
            // The exact length tells the client where the page ends while the connection stays
            // open, which is what makes reuse possible.
            const std::string body = "<p>first</p>\n<p>second</p>\n";
            if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                 + std::to_string(body.size()) + "\r\n\r\n" + body))
                return;
        }
    }

    void SendLarge(int fd)
    {
        std::string slice;
        while (slice.size() < kSlice)
            slice += "filler line of the large page\n";
        // The filler line has 30 bytes, so the loop stops at 547 lines or 16,410 bytes, and this
        // trims them to 16,384. The line cut off at the end simply runs on into the next slice.
        slice.resize(kSlice);
        bool bOk = SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                   + std::to_string(kLargeBody) + "\r\n\r\n");
        for (std::uint64_t nSent = 0; bOk && nSent < kLargeBody && !m_bStop; nSent += kSlice) {
            bOk = SendAll(fd, slice);
            if (bOk)
                m_nLargeSent += kSlice;
        }
        // Set however the loop ended, since the waiting test wants to know that sending stopped,
        // not that it succeeded.
        m_bLargeDone = true;
    }

    static bool SendAll(int fd, const std::string& bytes)
    {
        for (size_t nDone = 0; nDone < bytes.size();) {
            // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing
            // to a connection the client has closed would raise SIGPIPE and end the test process.
            const ssize_t n = ::send(fd, bytes.data() + nDone, bytes.size() - nDone, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            nDone += static_cast<size_t>(n);
        }
        return true;
    }

    int m_listenFd = -1;
    std::uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::atomic<int> m_nRequests{0};
    std::atomic<std::uint64_t> m_nLargeSent{0};
    std::atomic<bool> m_bLargeDone{false};
    // Guards the two lists below; the counters are atomic because the test reads them while the
    // workers run.
    std::mutex m_mutex;
    std::vector<int> m_clients;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// Reads the page to its end, or only its first line; returns the lines read.
int ReadPage(const std::string& url, bool bToTheEnd)
{
    CPageReader reader;
    reader.Open(CString(url));
    CString line;
    int nLines = 0;
    // To reach the end the loop needs one more call than there are lines: the third ReadLine on
    // the small page returns false. The limit of 100 keeps a faulty reader from running through
    // the large page.
    while (nLines < 100 && reader.ReadLine(line)) {
        ++nLines;
        if (!bToTheEnd)
            break;
    }
    reader.Close();
    return nLines;
}

class PageReaderKeepAlive : public testing::Test {
protected:
    // This server does not set the proxy bypass itself, so the suite does it once before the first
    // request.
    static void SetUpTestSuite() { quarntest::BypassProxiesForLoopback(); }
    void SetUp() override { AfxSetCodePageInForce(65001); }
};

TEST_F(PageReaderKeepAlive, PagesReadToTheEndShareOneConnection)
{
    CKeepAliveServer server;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadPage(server.Url("/small"), true), 2);
    EXPECT_EQ(server.Requests(), 3);
    // One connection for three requests is possible only if each reader gave its connection back
    // for the next one.
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(PageReaderKeepAlive, AnAbandonedPageDropsItsConnection)
{
    CKeepAliveServer server;
    EXPECT_EQ(ReadPage(server.Url("/small"), true), 2);
    EXPECT_EQ(ReadPage(server.Url("/large"), false), 1);
    ASSERT_TRUE(server.WaitForLargeDone());
    EXPECT_LT(server.LargeBytesSent(), kLargeBody / 4);
    // The next page cannot come down the abandoned connection.
    EXPECT_EQ(ReadPage(server.Url("/small"), true), 2);
    EXPECT_EQ(server.Requests(), 3);
    // The first small page and the large one share a connection. Closing the large page early
    // spoils it, so the last small page needs the second.
    EXPECT_EQ(server.Connections(), 2);
}

} // namespace
