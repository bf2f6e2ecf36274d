// An HTTPS server on 127.0.0.1 with a freshly made self-signed certificate for
// 127.0.0.1. No client trusts it, so a client that verifies certificates refuses it;
// one that does not would get the page "served over TLS\n". Connections are handled
// one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace quarntest {

class TlsLoopbackServer {
public:
    TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;
    ~TlsLoopbackServer();

    std::uint16_t Port() const noexcept { return m_nPort; }
    // "https://127.0.0.1:<port>" followed by path.
    std::string Url(std::string_view path) const;

    // Connections accepted, and handshakes that completed (a page was served after each).
    int Connections() const noexcept { return m_nConnections; }
    int PagesServed() const noexcept { return m_nPagesServed; }

private:
    void AcceptLoop();
    void ServeOne(int fd);

    void* m_pContext = nullptr; // SSL_CTX
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::uint16_t m_nPort = 0;
    std::atomic<int> m_nConnections{0};
    std::atomic<int> m_nPagesServed{0};
    std::thread m_acceptor;
};

} // namespace quarntest
