/*
 * Serves one fixed page over TLS on a loopback port the system picks, under a certificate made in
 * memory for each server object. The constructor builds the TLS context, listens and starts a
 * thread; that thread waits on the listening socket and an eventfd together and takes one
 * connection from accept to close before it looks again. The destructor writes to the eventfd,
 * joins the thread and only then closes the descriptors and frees the context, since the thread
 * uses them until it ends. The two counters are atomic because the thread raises them while a test
 * may read them.
 */
#include "TlsLoopbackServer.h"

#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quarntest {

namespace {

constexpr int kIoTimeoutSeconds = 5;

// integral_constant converts to the function pointer it holds, so unique_ptr can call it as a
// deleter without storing a pointer in each object.
template <typename T, void (*Free)(T*)>
using OwnedBy = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// A self-signed certificate for 127.0.0.1, valid from now for a day.
SSL_CTX* MakeContext()
{
    OwnedBy<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    OwnedBy<X509, X509_free> cert(X509_new());
    if (!key || !cert)
        return nullptr;
    // X.509 counts versions from zero: 2 means version 3, the first that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself, which with the signature by its own key below makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    // The name matches, so only the missing trust can make a client refuse it.
    X509V3_CTX v3{};
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_set_pubkey(cert.get(), key.get());
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return nullptr;

    SSL_CTX* pContext = SSL_CTX_new(TLS_server_method());
    if (pContext == nullptr)
        return nullptr;
    // The context takes its own references to both objects, so key and cert may release theirs on
    // return.
    if (SSL_CTX_use_certificate(pContext, cert.get()) != 1 || SSL_CTX_use_PrivateKey(pContext, key.get()) != 1) {
        SSL_CTX_free(pContext);
        return nullptr;
    }
    return pContext;
}

} // namespace

TlsLoopbackServer::TlsLoopbackServer()
{
    m_pContext = MakeContext();
    if (m_pContext == nullptr)
        throw std::runtime_error("cannot make the TLS context");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays zero, so bind picks a free port; getsockname then writes the chosen one back
    // into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run for a constructor that throws, so everything acquired so far
        // is released by hand.
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        SSL_CTX_free(static_cast<SSL_CTX*>(m_pContext));
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_nPort = ntohs(address.sin_port);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    // Started last: the loop uses the context and both descriptors from its first round.
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

TlsLoopbackServer::~TlsLoopbackServer()
{
    // An eventfd takes writes of eight bytes, and a value above zero makes it readable, which
    // wakes the poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    m_acceptor.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_pContext));
}

std::string TlsLoopbackServer::Url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_nPort) + std::string(path);
}

void TlsLoopbackServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // The stop descriptor is looked at before the listening one, so a stop wins over a waiting
        // connection. A timeout returns 0 with no events and just starts another round.
        if (::poll(fds, 2, 1000) < 0 || fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the handshake, so a client that refuses the certificate still shows up as
        // a connection.
        ++m_nConnections;
        ServeOne(fd);
        ::close(fd);
    }
}

void TlsLoopbackServer::ServeOne(int fd)
{
    // Blocking I/O with a time limit keeps a silent client from holding the server.
    const timeval limit{kIoTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    OwnedBy<SSL, SSL_free> ssl(SSL_new(static_cast<SSL_CTX*>(m_pContext)));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1)
        return;
    std::string request;
    char buffer[1024];
    // Reads until the blank line that ends the headers. The size is tested before each read, so a
    // request without one stops at 65535 + 1024 bytes at the most.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
        const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: close\r\n\r\nserved over TLS\n";
    // sizeof counts the terminating NUL, which is not sent. Only a reply that was written raises
    // the count.
    if (SSL_write(ssl.get(), kReply, sizeof kReply - 1) > 0)
        ++m_nPagesServed;
    SSL_shutdown(ssl.get());
}

} // namespace quarntest
