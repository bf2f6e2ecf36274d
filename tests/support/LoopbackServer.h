// A scripted HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a status,
// headers and a body sent in parts (optionally chunked, delayed, or cut short), and
// every request is recorded with the bytes actually sent and whether the client left
// before the response was complete. One request per connection; the server closes it.
// A TLS client gets a plain-text answer and the connection closes (target "<tls>").
// Answers may also be made per request (handlers), and may honour Range and If-Range
// as a file server does. Connections may be paced, one of them slower than the rest,
// and refused past a number open at once: a throttled server for downloads over several.
// A request line in absolute form ("GET http://host/path") is answered from the path,
// as a proxy would answer it, so that the server can stand in for one.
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
    static BodyPart File(std::filesystem::path path, std::uint64_t nOffset = 0,
                         std::optional<std::uint64_t> nLength = std::nullopt);

    std::string bytes;
    std::uint64_t nRepeat = 1;
    Milliseconds delay{0};
    std::filesystem::path file; // when set, the file's content takes the place of bytes
    std::uint64_t nFileOffset = 0;             // ... from this byte
    std::optional<std::uint64_t> nFileLength;  // ... this many bytes (default: to its end)

    std::uint64_t Length() const;
};

struct RequestRecord;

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
    // "name=value": until a request carries this cookie, the answer is a 302 to the same
    // target that sets it.
    std::string cookieGate;
    // Headers a request must carry, each with a part its value must hold; a request
    // without one of them is answered 403.
    std::vector<std::pair<std::string, std::string>> demands;
    // The body made from the request instead: "{Name}" stands for the value of the
    // request's header Name (empty when absent), "{target}" for the target as received.
    std::optional<std::string> echo;

    static Response Text(std::string body, int status = 200);
    static Response Redirect(std::string location, int status = 302);
    // nLines lines of the form "<prefix>NNNNNNNN\n" after the given head: a large page.
    static Response LargePage(std::string head, std::uint64_t nFillerLines, std::string fillerPrefix = "filler line ");

    // A file server's answer over these bytes (or the file's), honouring Range
    // ("bytes=N-" or "bytes=N-M") and If-Range: 200 with all of it when no range is
    // asked or the validator no longer matches, 206 with the part asked for, 416 when it
    // starts past the end. Every answer names its length and ETag.
    static Response Ranged(const RequestRecord& request, std::string bytes, std::string etag);
    static Response RangedFile(const RequestRecord& request, const std::filesystem::path& file, std::string etag);
    // The same with Last-Modified and Date too (If-Range may name either validator);
    // with bIgnoreRange every answer is a 200 with all of it, Accept-Ranges or not.
    static Response RangedFile(const RequestRecord& request, const std::filesystem::path& file, std::string etag,
                               std::string lastModified, bool bIgnoreRange);

    Response& Header(std::string name, std::string value);
    Response& Part(std::string bytes, Milliseconds delay = Milliseconds(0), std::uint64_t nRepeat = 1);
    // Keeps the first nKeep body bytes and drops the connection after them; the length
    // the head promises stays.
    Response& CutAfter(std::uint64_t nKeep);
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
    std::size_t nConnection = 0; // 1-based, in the order the server accepted them

    // The first header of that name (case-insensitive), or empty.
    std::string Header(std::string_view name) const;
};

// How the server paces and refuses connections.
struct ConnectionRules {
    std::uint64_t nBytesPerSecond = 0; // each connection's body at most this fast; 0: unlimited
    std::size_t nSlowConnection = 0;   // this connection (1-based, as accepted) is slower ...
    std::uint64_t nSlowFactor = 10;    // ... by this factor
    // A request arriving while this many are being answered (the last bytes not yet sent)
    // is refused, after a quarter second for the count to catch up; 0: never.
    std::size_t nBusyLimit = 0;
    int busyStatus = 503;              // with this status and Retry-After: 1; 0: the connection is reset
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

    // An answer made anew for each request: from the request and how many requests
    // for the same path came before it.
    using Handler = std::function<Response(const RequestRecord& request, std::size_t nEarlier)>;

    void SetPage(const std::string& path, Response response);
    // Takes the place of a page at path.
    void SetHandler(const std::string& path, Handler handler);
    // Paths without a page or handler are looked up as files under dir (no "..").
    void ServeDirectory(std::filesystem::path dir);
    // Files under the directory honour Range and If-Range, with an ETag from their size
    // and time.
    void ServeRanges(bool bRanges);
    // Ranged files answer every request with all of the file, still saying Accept-Ranges.
    void IgnoreRanges(bool bIgnore);
    void SetConnectionRules(const ConnectionRules& rules);
    // The answer for paths that nothing else answers (instead of 404).
    void SetFallback(Handler handler);
    // What the directory answers to a request (404 when it has no such file).
    Response DirectoryAnswer(const RequestRecord& request) const;
    // The directory's answer with file's bytes; a non-empty version gives them an entity
    // tag and a Last-Modified of their own, as a file replaced on the server.
    Response FileAnswer(const RequestRecord& request, const std::filesystem::path& file,
                        const std::string& version = {}) const;

    std::vector<RequestRecord> Requests() const;
    // Waits until nCount requests for path (query ignored) have ended, at most timeout.
    // Returns the last of them, or nothing when the wait ran out.
    std::optional<RequestRecord> WaitForEnded(std::string_view path, std::size_t nCount = 1,
                                              Milliseconds timeout = Milliseconds(10000)) const;

private:
    void AcceptLoop();
    void Serve(int fd, std::size_t nRecord);
    // Whether a request arriving now may be served; counts it as served when so.
    bool Admit();
    // Answers a request past the busy limit with status (0: resets the connection).
    void RefuseBusy(int fd, std::size_t nRecord, int status);
    Response Lookup(const RequestRecord& request);
    void Update(std::size_t nRecord, const std::function<void(RequestRecord&)>& change);

    int m_listenFd = -1;
    int m_stopFd = -1; // an eventfd made readable when stopping
    std::uint16_t m_nPort = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Response> m_pages;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, std::size_t> m_nHandled; // requests per handled path so far
    Handler m_fallback;
    std::filesystem::path m_directory;
    bool m_bRanges = false;
    bool m_bIgnoreRanges = false;
    ConnectionRules m_rules;
    std::size_t m_nServing = 0; // requests being answered now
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
