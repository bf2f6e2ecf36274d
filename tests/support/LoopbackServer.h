// A scripted HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a status,
// headers and a body sent in parts (optionally chunked, delayed, or cut short), and
// every request is recorded with the bytes actually sent and whether the client left
// before the response was complete. One request per connection; the server closes it.
// A TLS client gets a plain-text answer and the connection closes (target "<tls>").
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarntest {

using Milliseconds = std::chrono::milliseconds;

// One stretch of body: bytes sent nRepeat times in a row (or a file's content), after a pause.
struct BodyPart {
    BodyPart() = default;
    BodyPart(std::string partBytes, std::uint64_t nTimes = 1, Milliseconds pause = Milliseconds(0))
        : bytes(std::move(partBytes)), nRepeat(nTimes), delay(pause) {}
    static BodyPart File(std::filesystem::path path);

    std::string bytes;
    std::uint64_t nRepeat = 1;
    Milliseconds delay{0};
    std::filesystem::path file; // when set, the file's content takes the place of bytes

    std::uint64_t Length() const;
};

struct Response {
    int status = 200;
    std::string reason; // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<BodyPart> body;
    bool bChunked = false; // Transfer-Encoding: chunked
    std::size_t nChunkSize = 0; // 0: one chunk per part repetition, else chunks of this size
    bool bCut = false; // promise more than the parts hold, send them, then drop the connection
    Milliseconds headDelay{0}; // pause before the status line
    std::optional<std::string> raw; // sent verbatim instead of all the above, then closed

    static Response Text(std::string body, int status = 200);
    static Response Redirect(std::string location, int status = 302);
    // nLines lines of the form "<prefix>NNNNNNNN\n" after the given head: a large page.
    static Response LargePage(std::string head, std::uint64_t nFillerLines, std::string fillerPrefix = "filler line ");

    Response& Header(std::string name, std::string value);
    Response& Part(std::string bytes, Milliseconds delay = Milliseconds(0), std::uint64_t nRepeat = 1);
    std::uint64_t BodyLength() const;
};

struct RequestRecord {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;
    std::uint64_t nBodyBytesPlanned = 0;
    std::uint64_t nBodyBytesSent = 0;
    bool bClientDropped = false; // the client closed before the response was complete
    bool bEnded = false; // the server is done with the connection

    // The first header of that name (case-insensitive), or empty.
    std::string Header(std::string_view name) const;
};

class LoopbackServer {
public:
    // Listens on 127.0.0.1 at nPort (0: an ephemeral port) and starts accepting.
    explicit LoopbackServer(std::uint16_t nPort = 0);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    // Stops accepting, drops open connections and joins every thread.
    ~LoopbackServer();

    std::uint16_t Port() const noexcept { return m_nPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(std::string_view path) const;

    void SetPage(const std::string& path, Response response);
    // Paths without a page are looked up as files under dir (no "..").
    void ServeDirectory(std::filesystem::path dir);

    std::vector<RequestRecord> Requests() const;
    // Waits until nCount requests for path (query ignored) have ended, at most timeout.
    // Returns the last of them, or nothing when the wait ran out.
    std::optional<RequestRecord> WaitForEnded(std::string_view path, std::size_t nCount = 1,
                                              Milliseconds timeout = Milliseconds(10000)) const;

private:
    void AcceptLoop();
    void Serve(int fd, std::size_t nRecord);
    Response Lookup(const std::string& target) const;
    void Update(std::size_t nRecord, const std::function<void(RequestRecord&)>& change);

    int m_listenFd = -1;
    int m_stopFd = -1; // an eventfd made readable when stopping
    std::uint16_t m_nPort = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Response> m_pages;
    std::filesystem::path m_directory;
    std::vector<RequestRecord> m_records;
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> pDone; // guarded by m_mutex
    };
    std::vector<Worker> m_workers;
    std::thread m_acceptor;
};

// Points the no_proxy variables at loopback so that a configured proxy never sees test traffic.
void BypassProxiesForLoopback();

} // namespace quarntest
