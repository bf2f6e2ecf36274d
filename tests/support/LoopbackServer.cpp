#include "LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarntest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestHead = 64 * 1024;
constexpr Milliseconds kRequestHeadTimeout(10000);
constexpr std::size_t kFileBlock = 64 * 1024;
// The first byte of a TLS handshake record. No HTTP method starts with it, so one byte is enough
// to tell the two apart.
constexpr char kTlsHandshake = 0x16;
constexpr std::uint64_t kCutShortfall = 1024; // promised beyond what a cut response sends
constexpr std::size_t kPacedSlice = 16 * 1024;
// How long Admit lets a new connection wait for a place before refusing it.
constexpr Milliseconds kBusyGrace(250);
// Last-Modified this long before the file's time: old enough to be a strong validator.
constexpr std::chrono::hours kLastModifiedAge(24);

// Dropped means the client went away and Stopping means the server is shutting down. They are kept
// apart because only Dropped is recorded as the client's doing.
enum class Outcome { Done, Dropped, Stopping };

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The casts matter: tolower on a negative char is undefined, and header bytes above 127 are
    // negative where char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Waits for fd to be ready for events, or for the stop signal, or until deadline.
// Returns the fd's revents, 0 on time-out, -1 when stopping.
int WaitFor(int fd, short events, int stopFd, Clock::time_point deadline)
{
    // Waits in steps of at most a second and works out the remaining time anew each round, so an
    // interrupted poll or a long deadline needs no special handling. A deadline that is just
    // reached still gets one poll with a zero time-out.
    for (;;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            return 0;
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        // An EINTR falls through: revents are still zero from the initialisation, so the loop
        // simply polls again.
        if (n < 0 && errno != EINTR)
            return -1;
        // Checked before the socket, so a busy client cannot hold up the shutdown.
        if (fds[1].revents != 0)
            return -1;
        if (n > 0 && fds[0].revents != 0)
            return fds[0].revents;
    }
}

// Sleeps for delay unless the client goes away or the server stops first.
Outcome Pause(int fd, int stopFd, Milliseconds delay)
{
    // Fixed before the loop, so bytes arriving during the pause don't make it longer.
    const auto deadline = Clock::now() + delay;
    for (;;) {
        const int revents = WaitFor(fd, POLLIN | POLLRDHUP, stopFd, deadline);
        if (revents < 0)
            return Outcome::Stopping;
        if (revents == 0)
            return Outcome::Done;
        // Whatever the client sends during a pause is read and thrown away. Left in the socket, it
        // would make every following poll return at once.
        char scratch[512];
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        // Zero bytes mean the client has closed its side. EAGAIN and EINTR only mean that there
        // was nothing to read this time.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return Outcome::Dropped;
        // With nothing left to read, a hang-up flag is final. While bytes are pending they are
        // drained first and the loop looks again.
        if (n < 0 && (revents & (POLLHUP | POLLERR | POLLRDHUP)))
            return Outcome::Dropped;
    }
}

// The size line in front of a chunk, in hex without a prefix: 255 gives "ff\r\n".
std::string HexLength(std::uint64_t n)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx\r\n", static_cast<unsigned long long>(n));
    return buffer;
}

class Sender {
public:
    // Borrows both descriptors; closing the socket is left to the worker that started the
    // connection.
    Sender(int fd, int stopFd) : m_fd(fd), m_stopFd(stopFd) {}

    // From now on at most nBytesPerSecond (0: unlimited), in even slices.
    void Pace(std::uint64_t nBytesPerSecond)
    {
        // Count and clock restart together, so bytes sent earlier, such as the head, are not
        // charged against the new rate.
        m_nBytesPerSecond = nBytesPerSecond;
        m_nPaced = 0;
        m_paceStart = Clock::now();
    }

    Outcome Send(std::string_view data, std::uint64_t* pnCounted = nullptr)
    {
        if (m_nBytesPerSecond == 0)
            return SendNow(data, pnCounted);
        // Slices small enough that a slow rate still sends several a second.
        const std::size_t nSlice = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(m_nBytesPerSecond / 8, 1024, kPacedSlice));
        // An eighth of the rate, held between 1 KB and 16 KB: 80,000 bytes a second gives slices
        // of 10,000, while 4,000 a second would give 500 and is raised to 1024.
        while (!data.empty()) {
            // The moment by which the bytes sent so far should have taken their time: 20,000 bytes
            // at 80,000 a second are due 250 ms after the start. Counting from the start lets a
            // late slice be caught up, so delays don't add up.
            const auto due = m_paceStart
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(m_nPaced) / static_cast<double>(m_nBytesPerSecond)));
            if (due > Clock::now()) {
                // Rounded up to a whole millisecond; rounding down could give a pause of zero and
                // send too early. Waiting through Pause also notices a client that leaves or a
                // server that stops.
                const Outcome outcome =
                    Pause(m_fd, m_stopFd, std::chrono::ceil<Milliseconds>(due - Clock::now()));
                if (outcome != Outcome::Done)
                    return outcome;
            }
            const std::string_view slice = data.substr(0, nSlice);
            const Outcome outcome = SendNow(slice, pnCounted);
            if (outcome != Outcome::Done)
                return outcome;
            m_nPaced += slice.size();
            data.remove_prefix(slice.size());
        }
        return Outcome::Done;
    }

private:
    // Sends without blocking and waits in poll instead, as a blocking send could not be woken by
    // the stop signal.
    Outcome SendNow(std::string_view data, std::uint64_t* pnCounted)
    {
        while (!data.empty()) {
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                // Counted after every partial send, so the figure is right even when the client
                // drops halfway through.
                if (pnCounted != nullptr)
                    *pnCounted += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return Outcome::Dropped;
            // A client that stops reading holds us here; the wait ends when it reads,
            // closes, or the server stops.
            const int revents = WaitFor(m_fd, POLLOUT, m_stopFd, Clock::now() + std::chrono::hours(1));
            // A result of 0, the time-out after an hour, is neither of the two cases here and goes
            // round to try again.
            if (revents < 0)
                return Outcome::Stopping;
            if (revents & (POLLERR | POLLHUP))
                return Outcome::Dropped;
        }
        return Outcome::Done;
    }

    int m_fd;
    int m_stopFd;
    std::uint64_t m_nBytesPerSecond = 0;
    std::uint64_t m_nPaced = 0;
    Clock::time_point m_paceStart;
};

// Collects body bytes, with chunk framing when asked, into large writes: many small
// repetitions would otherwise crawl out one tiny segment at a time.
class BodyWriter {
public:
    // nSent refers to the caller's counter and grows with each write, so it holds the bytes sent
    // so far even if the body ends early.
    BodyWriter(Sender& sender, bool bChunked, std::size_t nChunkSize, std::uint64_t& nSent)
        : m_sender(sender), m_bChunked(bChunked), m_nChunkSize(nChunkSize), m_nSent(nSent) {}

    // One piece of the body; a chunk of its own when chunks have no fixed size.
    Outcome Add(std::string_view data)
    {
        if (!m_bChunked)
            return Queue(data, true);
        // An empty piece must not become a chunk: a chunk of size zero is the end mark of a
        // chunked body.
        if (m_nChunkSize == 0)
            return data.empty() ? Outcome::Done : Chunk(data);
        // With a fixed chunk size, pieces are joined first and cut afterwards, so chunk borders
        // ignore where one Add ended. The incomplete rest waits for more.
        m_pendingChunk.append(data);
        return ChunkPending(false);
    }

    Outcome Flush()
    {
        // Bytes short of a full chunk go out as a smaller one; otherwise a pause would hold back
        // data that belongs before it.
        const Outcome result = ChunkPending(true);
        return result == Outcome::Done ? SendOut() : result;
    }

    // Flushes, and with bTerminate ends a chunked body properly.
    Outcome End(bool bTerminate)
    {
        Outcome result = ChunkPending(true);
        // A cut body leaves out the final zero chunk, which is how the client can tell that the
        // transfer broke off.
        if (result == Outcome::Done && m_bChunked && bTerminate)
            result = Queue("0\r\n\r\n", false);
        return result == Outcome::Done ? SendOut() : result;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;

    Outcome SendOut()
    {
        if (m_out.empty())
            return Outcome::Done;
        // The share is taken by proportion and rounded down. "3\r\nabc\r\n" has 3 payload bytes in
        // 8; if 4 of them go out, 3 * 4 / 8 counts 1.
        std::uint64_t nWritten = 0;
        const Outcome result = m_sender.Send(m_out, &nWritten);
        // Framing bytes do not count; a partial write counts its share of the payload.
        m_nSent += m_nOutPayload * nWritten / m_out.size();
        // Emptied even after a failed send. The callers stop at any outcome but Done, so the rest
        // would not be sent anyway.
        m_out.clear();
        m_nOutPayload = 0;
        return result;
    }

    // Collects bytes until a block is full. bPayload separates body bytes, which the record
    // counts, from chunk framing, which it doesn't.
    Outcome Queue(std::string_view bytes, bool bPayload)
    {
        m_out.append(bytes);
        if (bPayload)
            m_nOutPayload += bytes.size();
        return m_out.size() >= kBlock ? SendOut() : Outcome::Done;
    }

    // Frames one chunk as size line, data and line end: "abc" becomes "3\r\nabc\r\n".
    Outcome Chunk(std::string_view data)
    {
        Outcome result = Queue(HexLength(data.size()), false);
        if (result == Outcome::Done)
            result = Queue(data, true);
        return result == Outcome::Done ? Queue("\r\n", false) : result;
    }

    // Sends the pending bytes in chunks of the fixed size. With size 3 and 8 bytes pending, two
    // chunks go out and 2 bytes stay; with bAll those 2 follow as a last chunk. Without a fixed
    // size nothing is ever pending, so the loop doesn't run with a step of zero.
    Outcome ChunkPending(bool bAll)
    {
        std::size_t pos = 0;
        Outcome result = Outcome::Done;
        while (result == Outcome::Done && pos < m_pendingChunk.size()
               && (bAll || m_pendingChunk.size() - pos >= m_nChunkSize)) {
            const std::size_t n = std::min(m_nChunkSize, m_pendingChunk.size() - pos);
            result = Chunk(std::string_view(m_pendingChunk).substr(pos, n));
            pos += n;
        }
        // Erased once, after the loop, because the views passed to Chunk point into this string.
        m_pendingChunk.erase(0, pos);
        return result;
    }

    Sender& m_sender;
    bool m_bChunked;
    std::size_t m_nChunkSize;
    std::uint64_t& m_nSent;
    std::string m_out;
    std::uint64_t m_nOutPayload = 0;
    std::string m_pendingChunk;
};

struct ParsedRequest {
    std::string method;
    std::string target;
    // In order of arrival with repeated names kept, so that several Cookie headers can all be
    // searched.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Takes a head that ReceiveRequestHead found complete, so a line end is sure to exist. A first
// line without two spaces is refused, and the worker then hangs up without an answer.
bool ParseRequestHead(const std::string& head, ParsedRequest& request)
{
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t sp1 = first.find(' ');
    // When there is no first space, the search starts at npos and finds nothing, so one test below
    // covers both failures.
    const std::size_t sp2 = first.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos)
        return false;
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        lineEnd = head.find("\r\n", pos);
        // The empty line marks the end of the headers.
        if (lineEnd == std::string::npos || lineEnd == pos)
            break;
        const std::string line = head.substr(pos, lineEnd - pos);
        const std::size_t colon = line.find(':');
        // A line without a colon is skipped and doesn't spoil the rest. Blanks before a value are
        // dropped; those behind it stay.
        if (colon != std::string::npos) {
            std::size_t valueStart = colon + 1;
            while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
                ++valueStart;
            request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
        }
        pos = lineEnd + 2;
    }
    return true;
}

std::string PathOf(std::string_view target)
{
    // An absolute-form target, as a client sends it to a proxy: its path.
    if (const std::size_t scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
        const std::size_t path = target.find_first_of("/?#", scheme + 3);
        target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
        if (target.front() != '/')
            return "/";
    }
    return std::string(target.substr(0, target.find_first_of("?#")));
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A percent sign without two hex
// digits behind it is copied as it stands.
std::string PercentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The first header of that name counts, and a missing one gives an empty string, the same as an
// empty value.
std::string HeaderValue(const ParsedRequest& request, std::string_view name)
{
    for (const auto& [headerName, value] : request.headers) {
        if (EqualsNoCase(headerName, name))
            return value;
    }
    return {};
}

// Every demand needs at least one header of its name whose value contains the given part. Without
// demands the answer is true, and an empty part asks merely for the header's presence.
bool MeetsDemands(const ParsedRequest& request, const std::vector<std::pair<std::string, std::string>>& demands)
{
    for (const auto& [name, part] : demands) {
        bool bMet = false;
        for (const auto& [headerName, value] : request.headers)
            bMet |= EqualsNoCase(headerName, name) && value.find(part) != std::string::npos;
        if (!bMet)
            return false;
    }
    return true;
}

// The echo template with each "{Name}" replaced by the request's header of that name,
// and "{target}" by its target.
std::string EchoOf(const std::string& templateText, const ParsedRequest& request)
{
    // With the target "/x", "a{target}b" gives "a/xb". Inserted values are not scanned again, so
    // braces inside a header stay as they are, and a header the request lacks leaves nothing.
    std::string out;
    std::size_t pos = 0;
    while (pos < templateText.size()) {
        const std::size_t open = templateText.find('{', pos);
        const std::size_t close = open == std::string::npos ? std::string::npos : templateText.find('}', open);
        // An opening brace without a closing one is plain text; the rest is copied unchanged.
        if (close == std::string::npos) {
            out += templateText.substr(pos);
            break;
        }
        out += templateText.substr(pos, open - pos);
        const std::string name = templateText.substr(open + 1, close - open - 1);
        out += name == "target" ? request.target : HeaderValue(request, name);
        pos = close + 1;
    }
    return out;
}

// Whether the request's Cookie headers name the cookie "name=value".
bool CarriesCookie(const ParsedRequest& request, std::string_view cookie)
{
    for (const auto& [name, value] : request.headers) {
        if (!EqualsNoCase(name, "Cookie"))
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view item = rest.substr(0, end);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            // Whole items are compared, so for the cookie "b=2" the header "a=1; b=2" matches and
            // "b=22" doesn't.
            if (item == cookie)
                return true;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return false;
}

// Gone stands for every way of not getting a head: a closed connection, the time-out, a head that
// is too long, and the server stopping. None of them gets an answer.
enum class HeadReceipt { Complete, Tls, Gone };

// Reads the request head, up to the blank line, into head.
HeadReceipt ReceiveRequestHead(int fd, int stopFd, std::string& head)
{
    // One deadline for the entire head, so a client that sends a byte now and then cannot stretch
    // it.
    const auto deadline = Clock::now() + kRequestHeadTimeout;
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxRequestHead || WaitFor(fd, POLLIN, stopFd, deadline) <= 0)
            return HeadReceipt::Gone;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return HeadReceipt::Gone;
        if (n > 0)
            head.append(buffer, static_cast<std::size_t>(n));
        // Looked at as soon as there is a byte. A TLS client sends its greeting and then waits for
        // a reply, so looking for a blank line would use up the whole time-out.
        if (!head.empty() && head[0] == kTlsHandshake)
            return HeadReceipt::Tls;
    }
    return HeadReceipt::Complete;
}

// The status line and headers; a length or chunked framing is added when the response
// names neither, and a cut response promises more than it holds.
std::string ResponseHead(const Response& response, std::uint64_t nPlanned)
{
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " "
        + (response.reason.empty() ? ReasonPhrase(response.status) : response.reason) + "\r\n";
    bool bHasLength = false;
    for (const auto& [name, value] : response.headers) {
        // Remembered so that a length set by the response itself, perhaps a wrong one on purpose,
        // isn't joined by a second one.
        bHasLength = bHasLength || EqualsNoCase(name, "Content-Length");
        head += name + ": " + value + "\r\n";
    }
    // Chunked framing takes the place of a generated length. For a cut body of 500 bytes without
    // its own length the head promises 1524; a response that went through CutAfter already names
    // its uncut length.
    if (response.bChunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!bHasLength)
        head += "Content-Length: " + std::to_string(nPlanned + (response.bCut ? kCutShortfall : 0)) + "\r\n";
    // Fits the one request each worker serves, and keeps the client from sending another on this
    // connection.
    head += "Connection: close\r\n\r\n";
    return head;
}

// One part's bytes: its file's content, or its bytes as often as it repeats.
Outcome WritePart(BodyWriter& writer, const BodyPart& part)
{
    Outcome outcome = Outcome::Done;
    // A file takes precedence over the part's bytes.
    if (!part.file.empty()) {
        std::ifstream in(part.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(part.nFileOffset));
        std::string block(kFileBlock, '\0');
        std::uint64_t nLeft = part.Length();
        // The stream is tested too, so a file that became shorter since its length was taken ends
        // the loop instead of spinning it.
        while (outcome == Outcome::Done && in && nLeft > 0) {
            in.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), nLeft)));
            // The last read may come back short, so only the bytes really read are passed on, not
            // the whole block.
            const auto nRead = static_cast<std::size_t>(in.gcount());
            nLeft -= nRead;
            outcome = writer.Add(std::string_view(block).substr(0, nRead));
        }
        return outcome;
    }
    for (std::uint64_t i = 0; i < part.nRepeat && outcome == Outcome::Done; ++i)
        outcome = writer.Add(part.bytes);
    return outcome;
}

// The body, part by part, each after its pause; nSent counts the body bytes that went out.
// whenSent runs once all of it is handed to the socket, before waiting for the client to close.
Outcome SendBody(int fd, int stopFd, Sender& sender, const Response& response, std::uint64_t& nSent,
                 const std::function<void()>& whenSent)
{
    // One writer for all parts, so small parts share a send unless a pause separates them.
    BodyWriter writer(sender, response.bChunked, response.nChunkSize, nSent);
    for (const BodyPart& part : response.body) {
        Outcome outcome = Outcome::Done;
        if (part.delay.count() > 0) {
            // What is collected goes out before the pause.
            outcome = writer.Flush();
            if (outcome == Outcome::Done)
                outcome = Pause(fd, stopFd, part.delay);
        }
        if (outcome == Outcome::Done)
            outcome = WritePart(writer, part);
        // Leaves without calling whenSent; the worker's ServedCount gives the place back when it
        // is destroyed.
        if (outcome != Outcome::Done)
            return outcome;
    }
    const Outcome outcome = writer.End(!response.bCut);
    if (whenSent)
        whenSent();
    if (outcome == Outcome::Done && !response.bCut) {
        // Let the client take everything before the close; it may hang up first.
        ::shutdown(fd, SHUT_WR);
        // The result is ignored on purpose. The client has been sent everything, so hanging up
        // during these two seconds is not recorded as a drop. A cut response skips the wait and
        // lets the connection end at once.
        Pause(fd, stopFd, Milliseconds(2000));
    }
    return outcome;
}

// The whole answer: the pause before it, then the raw bytes or head and body, the body
// at most nBytesPerSecond fast (0: unlimited).
Outcome Respond(int fd, int stopFd, const Response& response, std::uint64_t nPlanned, std::uint64_t nBytesPerSecond,
                std::uint64_t& nSent, const std::function<void()>& whenSent = {})
{
    if (response.headDelay.count() > 0) {
        const Outcome outcome = Pause(fd, stopFd, response.headDelay);
        if (outcome != Outcome::Done)
            return outcome;
    }
    Sender sender(fd, stopFd);
    // Raw bytes replace head and body alike. They go out unpaced, and all of them count as sent,
    // including any header text they contain.
    if (response.raw)
        return sender.Send(*response.raw, &nSent);
    // No counter is passed, as the head isn't part of the body bytes in the record.
    const Outcome outcome = sender.Send(ResponseHead(response, nPlanned));
    if (outcome != Outcome::Done)
        return outcome;
    // Called after the head, so the rate applies to the body alone.
    sender.Pace(nBytesPerSecond);
    return SendBody(fd, stopFd, sender, response, nSent, whenSent);
}

} // namespace

// The length without reading or building the content. For a file of 100 bytes, an offset of 40 and
// a limit of 80 it is the smaller of 60 and 80. An unreadable file, or an offset at or past its
// end, gives 0.
std::uint64_t BodyPart::Length() const
{
    if (!file.empty()) {
        std::error_code error;
        const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(file, error));
        if (error || size <= nFileOffset)
            return 0;
        return std::min(size - nFileOffset, nFileLength.value_or(size));
    }
    return bytes.size() * nRepeat;
}

BodyPart BodyPart::File(std::filesystem::path path, std::uint64_t nOffset, std::optional<std::uint64_t> nLength)
{
    BodyPart part;
    part.file = std::move(path);
    part.nFileOffset = nOffset;
    part.nFileLength = nLength;
    return part;
}

Response Response::Text(std::string body, int status)
{
    Response response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/html");
    response.body.push_back(BodyPart{std::move(body)});
    return response;
}

// The short body is there for clients that don't follow; the Location header does the work.
Response Response::Redirect(std::string location, int status)
{
    Response response = Text("moved\n", status);
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

// The filler is one part with a repeat count, so a page of many megabytes costs a few bytes of
// memory. Each filler line is the prefix plus 17 bytes.
Response Response::LargePage(std::string head, std::uint64_t nFillerLines, std::string fillerPrefix)
{
    Response response = Text(std::move(head));
    // Fixed-width filler lines, so the page's length is known without building it.
    response.body.push_back(BodyPart{fillerPrefix + "0123456789abcdef\n", nFillerLines});
    return response;
}

namespace {

std::string HttpDate(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    // Own name tables, because strftime would use the locale's names and HTTP dates must be in
    // English.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday], parts.tm_mday,
                  kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The first range of a "bytes=" Range header as first and last byte (last inclusive;
// none: to the end); nullopt when there is none this server understands.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> RequestedRange(const RequestRecord& request)
{
    // A result of nullopt makes ApplyRange send the whole body, which is how a server may treat a
    // range it doesn't support.
    const std::string value = request.Header("Range");
    if (value.rfind("bytes=", 0) != 0)
        return std::nullopt;
    // Keeps just the first range: for "bytes=5-9,20-30" the comma is at 9, so three characters
    // from position 6 give "5-9".
    const std::string range = value.substr(6, value.find(',') == std::string::npos ? std::string::npos : value.find(',') - 6);
    const std::size_t dash = range.find('-');
    // A dash at the start, as in "-500" for the last 500 bytes, counts as not understood.
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;
    const std::uint64_t nFirst = std::strtoull(range.c_str(), nullptr, 10);
    // "5-" has a first byte and no last one, meaning up to the end.
    if (dash + 1 == range.size())
        return std::make_pair(nFirst, std::optional<std::uint64_t>());
    return std::make_pair(nFirst, std::optional<std::uint64_t>(std::strtoull(range.c_str() + dash + 1, nullptr, 10)));
}

// How a file server names a version of its file.
struct Validators {
    std::string etag;
    std::string lastModified; // empty: none sent
};

// Range and If-Range over a body of nLength bytes: sets status and headers, and gives
// the stretch to send as offset and length. With bIgnoreRange all of it, always.
std::pair<std::uint64_t, std::uint64_t> ApplyRange(Response& response, const RequestRecord& request,
                                                   std::uint64_t nLength, const Validators& validators,
                                                   bool bIgnoreRange = false)
{
    response.headers.emplace_back("ETag", validators.etag);
    if (!validators.lastModified.empty()) {
        response.headers.emplace_back("Last-Modified", validators.lastModified);
        // A client needs the Date next to Last-Modified to judge whether the latter is old enough
        // to serve as a strong validator.
        response.headers.emplace_back("Date", HttpDate(std::chrono::system_clock::now()));
    }
    response.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string ifRange = request.Header("If-Range");
    // A resumed download sends If-Range with the validator it saw. If the content has changed
    // since, it must get the whole new body, as a stretch of it would not fit the bytes it already
    // has.
    const bool bSameVersion =
        ifRange.empty() || ifRange == validators.etag || (!validators.lastModified.empty() && ifRange == validators.lastModified);
    const auto range = RequestedRange(request);
    if (!range || !bSameVersion || bIgnoreRange) {
        // The length is set here, so ResponseHead adds none of its own. The status keeps its
        // default.
        response.headers.emplace_back("Content-Length", std::to_string(nLength));
        return {0, nLength};
    }
    // This also catches an empty body, where every first byte is out of range, so nLength - 1
    // below cannot wrap around.
    if (range->first >= nLength) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(nLength));
        response.headers.emplace_back("Content-Length", "0");
        return {0, 0};
    }
    // A last byte past the end is pulled back. For 100 bytes and "bytes=90-200" it is 99, which
    // gives "bytes 90-99/100" and a length of 10.
    const std::uint64_t nLast = std::min(range->second.value_or(nLength - 1), nLength - 1);
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-"
                                                       + std::to_string(nLast) + "/" + std::to_string(nLength));
    response.headers.emplace_back("Content-Length", std::to_string(nLast - range->first + 1));
    return {range->first, nLast - range->first + 1};
}

} // namespace

Response Response::Ranged(const RequestRecord& request, std::string bytes, std::string etag)
{
    Response response;
    // The validator has no date here, so the response carries an ETag but neither Last-Modified
    // nor Date.
    const auto [nOffset, nCount] = ApplyRange(response, request, bytes.size(), Validators{std::move(etag), {}});
    response.body.push_back(BodyPart{bytes.substr(static_cast<std::size_t>(nOffset), static_cast<std::size_t>(nCount))});
    return response;
}

Response Response::RangedFile(const RequestRecord& request, const std::filesystem::path& file, std::string etag)
{
    return RangedFile(request, file, std::move(etag), {}, false);
}

Response Response::RangedFile(const RequestRecord& request, const std::filesystem::path& file, std::string etag,
                              std::string lastModified, bool bIgnoreRange)
{
    Response response;
    std::error_code error;
    const auto nLength = static_cast<std::uint64_t>(std::filesystem::file_size(file, error));
    // A file whose size can't be read is treated as empty, so the huge value that file_size
    // returns on failure isn't used as a length.
    const auto [nOffset, nCount] = ApplyRange(response, request, error ? 0 : nLength,
                                              Validators{std::move(etag), std::move(lastModified)}, bIgnoreRange);
    // The part refers to the file and holds just the stretch, so even a large file isn't loaded
    // into memory.
    response.body.push_back(BodyPart::File(file, nOffset, nCount));
    return response;
}

// Keeps the first nKeep body bytes while the head still promises all of them. The length must be
// taken before the parts are trimmed, or the client would see a short but complete response.
Response& Response::CutAfter(std::uint64_t nKeep)
{
    bool bHasLength = false;
    for (const auto& [name, value] : headers)
        bHasLength = bHasLength || EqualsNoCase(name, "Content-Length");
    if (!bHasLength)
        headers.emplace_back("Content-Length", std::to_string(BodyLength()));
    std::vector<BodyPart> kept;
    for (BodyPart& part : body) {
        const std::uint64_t nLength = part.Length();
        if (nKeep == 0)
            break;
        if (nLength > nKeep) {
            if (!part.file.empty()) {
                // Limits the file part and falls through to the common end of the loop, where
                // nKeep drops to zero and the part is kept.
                part.nFileLength = nKeep;
            } else {
                // Whole repetitions, then the start of one more.
                const std::uint64_t nWhole = nKeep / part.bytes.size();
                // Ten bytes repeated 5 times and cut after 25 leave two whole repetitions and a
                // rest of 5, stored as two parts. The delay stays with the first of them, so the
                // pause isn't made twice.
                const std::uint64_t nRest = nKeep % part.bytes.size();
                if (nWhole > 0)
                    kept.push_back(BodyPart{part.bytes, nWhole, part.delay});
                if (nRest > 0)
                    kept.push_back(BodyPart{part.bytes.substr(0, static_cast<std::size_t>(nRest)), 1,
                                            nWhole > 0 ? Milliseconds(0) : part.delay});
                nKeep = 0;
                break;
            }
        }
        nKeep -= std::min(nKeep, nLength);
        kept.push_back(std::move(part));
    }
    body = std::move(kept);
    // Set even when nKeep exceeds the body. It makes SendBody leave out the end of a chunked body
    // and the wait for the client.
    bCut = true;
    return *this;
}

Response& Response::Header(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Response& Response::Part(std::string bytes, Milliseconds delay, std::uint64_t nRepeat)
{
    body.emplace_back(std::move(bytes), nRepeat, delay);
    return *this;
}

// Added up from the parts' own lengths, so nothing is built. For a chunked body it leaves out the
// framing.
std::uint64_t Response::BodyLength() const
{
    std::uint64_t n = 0;
    for (const BodyPart& part : body)
        n += part.Length();
    return n;
}

std::string RequestRecord::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return {};
}

LoopbackServer::LoopbackServer(std::uint16_t nPort)
{
    // Done before any thread starts, since it changes the environment of the whole process.
    BypassProxiesForLoopback();
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the system chooses a free one, which getsockname reads back below. A fixed port
    // lets a test start a server again at the same address.
    address.sin_port = htons(nPort);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        // A constructor that throws gets no destructor call, so the descriptor has to be closed by
        // hand on each failing path.
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_nPort = ntohs(address.sin_port);
    // One write to this descriptor wakes every wait in every thread, because nobody reads the
    // value and it stays ready.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        ::close(m_listenFd);
        throw std::runtime_error("eventfd failed");
    }
    // Last, because the loop uses both descriptors at once.
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    // The acceptor goes first: while it runs it can still add workers, and the list taken below
    // would be incomplete.
    m_acceptor.join();
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        // The list is taken out under the lock and joined without it. Each worker needs the mutex
        // to mark its end, so joining with it held would deadlock.
        workers.swap(m_workers);
    }
    for (Worker& worker : workers)
        worker.thread.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

std::string LoopbackServer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort) + std::string(path);
}

void LoopbackServer::SetPage(const std::string& path, Response response)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier page at this path. A worker copies the page when it looks it up, so
    // answers already under way keep the old one.
    m_pages[path] = std::move(response);
}

void LoopbackServer::SetHandler(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

void LoopbackServer::ServeDirectory(std::filesystem::path dir)
{
    std::lock_guard lock(m_mutex);
    m_directory = std::move(dir);
}

void LoopbackServer::ServeRanges(bool bRanges)
{
    std::lock_guard lock(m_mutex);
    m_bRanges = bRanges;
}

void LoopbackServer::IgnoreRanges(bool bIgnore)
{
    std::lock_guard lock(m_mutex);
    m_bIgnoreRanges = bIgnore;
}

void LoopbackServer::SetConnectionRules(const ConnectionRules& rules)
{
    std::lock_guard lock(m_mutex);
    m_rules = rules;
}

void LoopbackServer::SetFallback(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

std::vector<RequestRecord> LoopbackServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so the caller can read it while workers go on changing the records.
    return m_records;
}

std::optional<RequestRecord> LoopbackServer::WaitForEnded(std::string_view path, std::size_t nCount,
                                                          Milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    std::optional<RequestRecord> last;
    // Looks through all records on every wake-up, as m_changed is also notified for other paths
    // and for places given back. The last match in order of arrival is kept.
    m_changed.wait_for(lock, timeout, [&] {
        std::size_t nEnded = 0;
        for (const RequestRecord& record : m_records) {
            if (record.bEnded && PathOf(record.target) == path) {
                ++nEnded;
                last = record;
            }
        }
        return nEnded >= nCount;
    });
    // Counted again because a time-out may leave some matches in last but fewer than nCount; such
    // a partial result must not be returned.
    std::size_t nEnded = 0;
    for (const RequestRecord& record : m_records)
        nEnded += (record.bEnded && PathOf(record.target) == path) ? 1 : 0;
    if (nEnded < nCount)
        return std::nullopt;
    return last;
}

// Takes an index and not a reference, as a new connection can make the vector move its records.
// The change runs with the mutex held, so it must not call methods of the server that lock it.
void LoopbackServer::Update(std::size_t nRecord, const std::function<void(RequestRecord&)>& change)
{
    {
        std::lock_guard lock(m_mutex);
        change(m_records[nRecord]);
    }
    m_changed.notify_all();
}

void LoopbackServer::AcceptLoop()
{
    for (;;) {
        // A client that gave up before accept or an idle hour just starts the loop anew; only the
        // stop signal or a failed poll ends it.
        const int revents = WaitFor(m_listenFd, POLLIN, m_stopFd, Clock::now() + std::chrono::hours(1));
        if (revents < 0)
            return;
        if (revents == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A small send buffer keeps the count of sent bytes close to what the client took.
        const int nSendBuffer = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof nSendBuffer);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::lock_guard lock(m_mutex);
        // Reap the workers that have finished so that a long run keeps few threads.
        std::erase_if(m_workers, [](Worker& worker) {
            // The flag is set under the same mutex, which is held here, so it needs no atomic.
            if (!*worker.pDone)
                return false;
            // Joining with the mutex held cannot deadlock: once the flag is set, the worker has
            // just its notification left, and that takes no lock.
            worker.thread.join();
            return true;
        });
        m_records.emplace_back();
        const std::size_t nRecord = m_records.size() - 1;
        // Connections are numbered from 1, and ConnectionRules::nSlowConnection uses the same
        // numbering.
        m_records[nRecord].nConnection = nRecord + 1;
        // Shared between the worker and the list, so the flag outlives whichever lets go first.
        auto pDone = std::make_shared<bool>(false);
        m_workers.push_back(Worker{std::thread([this, fd, nRecord, pDone] {
                                       Serve(fd, nRecord);
                                       ::close(fd);
                                       {
                                           std::lock_guard doneLock(m_mutex);
                                           *pDone = true;
                                           // Set after Serve has returned and the socket is
                                           // closed, so a caller of WaitForEnded sees a record
                                           // that will not change any more.
                                           m_records[nRecord].bEnded = true;
                                       }
                                       m_changed.notify_all();
                                   }),
                                   pDone});
    }
}

// The order decides: a fixed page wins over a handler, a handler over the directory, and the
// fallback gets what would otherwise be a 404.
Response LoopbackServer::Lookup(const RequestRecord& request)
{
    const std::string path = PathOf(request.target);
    Handler handler;
    std::size_t nEarlier = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_pages.find(path);
        if (it != m_pages.end())
            return it->second;
        const auto handled = m_handlers.find(path);
        if (handled != m_handlers.end()) {
            handler = handled->second;
            // The handler gets the count from before this request, so the first one sees 0. A
            // handler can use it to fail once and then succeed.
            nEarlier = m_nHandled[path]++;
        }
    }
    // Called without the lock, so a handler may take its time or change the server's pages without
    // blocking or deadlocking it.
    if (handler)
        return handler(request, nEarlier);
    Response response = DirectoryAnswer(request);
    if (response.status == 404) {
        std::unique_lock lock(m_mutex);
        if (m_fallback) {
            handler = m_fallback;
            nEarlier = m_nHandled[path]++;
            // Released for the same reason as above: the fallback must not run under the mutex.
            lock.unlock();
            return handler(request, nEarlier);
        }
    }
    return response;
}

Response LoopbackServer::DirectoryAnswer(const RequestRecord& request) const
{
    const std::string path = PathOf(request.target);
    std::filesystem::path directory;
    {
        std::lock_guard lock(m_mutex);
        directory = m_directory;
    }
    const std::string name = PercentDecoded(path); // a file's name, as a web server reads it
    // A name with ".." could lead out of the directory, and a zero byte would end the path early
    // when the system opens it. Both get the 404.
    if (!directory.empty() && name.find("..") == std::string::npos && name.find('\0') == std::string::npos) {
        // relative_path removes the leading slash. Without that, joining an absolute path would
        // discard the directory and look from the root.
        const std::filesystem::path file = directory / std::filesystem::path(name).relative_path();
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            return FileAnswer(request, file);
    }
    return Response::Text("not found\n", 404);
}

Response LoopbackServer::FileAnswer(const RequestRecord& request, const std::filesystem::path& file,
                                    const std::string& version) const
{
    bool bRanges = false;
    bool bIgnoreRanges = false;
    {
        // Both flags are copied in one go, and the file is examined without the lock.
        std::lock_guard lock(m_mutex);
        bRanges = m_bRanges;
        bIgnoreRanges = m_bIgnoreRanges;
    }
    Response response;
    if (bRanges) {
        // The validators change whenever the file's size or time (or its version) does.
        std::error_code error;
        const auto nSize = std::filesystem::file_size(file, error);
        const auto time = std::filesystem::last_write_time(file, error);
        // Cut to whole seconds, the finest an HTTP date can express.
        auto lastModified = std::chrono::time_point_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(time) - kLastModifiedAge);
        // Moves the date with the version, so a client that compares dates instead of ETags
        // notices the change as well.
        if (!version.empty())
            lastModified += std::chrono::hours(1);
        response = Response::RangedFile(
            request, file,
            "\"" + version + std::to_string(nSize) + "-" + std::to_string(time.time_since_epoch().count()) + "\"",
            HttpDate(lastModified), bIgnoreRanges);
    } else {
        // Without range support the file goes out whole and without validators; its length is
        // added by ResponseHead.
        response.body.push_back(BodyPart::File(file));
    }
    const bool bMedia = file.extension() == ".mp4";
    response.headers.emplace_back("Content-Type", bMedia ? "video/mp4" : "text/html");
    return response;
}

// A result of true takes a place that must be given back, which ServedCount in Serve does. A busy
// limit of 0 means no limit.
bool LoopbackServer::Admit()
{
    std::unique_lock lock(m_mutex);
    // A connection the client has just left may not be counted out yet: a moment's grace.
    m_changed.wait_for(lock, kBusyGrace,
                       [this] { return m_rules.nBusyLimit == 0 || m_nServing < m_rules.nBusyLimit; });
    // Tested again because the wait may have ended by time-out. The lock is held from here through
    // the increment, so two workers cannot both take the last place.
    if (m_rules.nBusyLimit != 0 && m_nServing >= m_rules.nBusyLimit)
        return false;
    ++m_nServing;
    return true;
}

void LoopbackServer::Serve(int fd, std::size_t nRecord)
{
    std::string head;
    switch (ReceiveRequestHead(fd, m_stopFd, head)) {
    case HeadReceipt::Gone:
        return;
    // Recorded under a made-up target, so a test can see that a client tried TLS.
    case HeadReceipt::Tls:
        // A TLS client talking to this plain server: answer in plain text and hang up.
        Update(nRecord, [](RequestRecord& record) { record.target = "<tls>"; });
        Sender(fd, m_stopFd).Send("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        return;
    case HeadReceipt::Complete:
        break;
    }
    ParsedRequest parsed;
    if (!ParseRequestHead(head, parsed))
        return;
    RequestRecord request;
    request.method = parsed.method;
    request.target = parsed.target;
    request.headers = parsed.headers;
    // One copy for the whole request, so a rule changed meanwhile doesn't apply halfway.
    ConnectionRules rules;
    {
        std::lock_guard lock(m_mutex);
        rules = m_rules;
    }
    if (!Admit()) {
        // Recorded before the refusal, so turned-away requests can be examined like the others.
        Update(nRecord, [&](RequestRecord& record) {
            record.method = parsed.method;
            record.target = parsed.target;
            record.headers = parsed.headers;
        });
        RefuseBusy(fd, nRecord, rules.busyStatus);
        return;
    }
    // Counted from Admit until the answer is out, whatever way it ends: not while the
    // server waits for the client to close, as a client that has all it asked for may
    // open its next connection first.
    class ServedCount {
    public:
        explicit ServedCount(LoopbackServer& server) : m_server(server) {}
        ~ServedCount() { Release(); }
        // May be called twice: the second time m_bHeld is false and nothing is subtracted.
        // SendBody calls it once the body is out, and the destructor covers all the other ways of
        // leaving.
        void Release()
        {
            {
                std::lock_guard lock(m_server.m_mutex);
                m_server.m_nServing -= m_bHeld ? 1 : 0;
                m_bHeld = false;
            }
            // Wakes workers waiting in Admit for a free place.
            m_server.m_changed.notify_all();
        }

    private:
        LoopbackServer& m_server;
        bool m_bHeld = true;
    } served(*this);
    // The response may still be replaced. A missing cookie gets a redirect to the same target that
    // sets it, so a client that keeps cookies succeeds on its second request. Unmet demands give a
    // 403, and an echo is filled in after both checks have passed.
    Response response = Lookup(request);
    if (!response.cookieGate.empty() && !CarriesCookie(parsed, response.cookieGate))
        response = Response::Redirect(parsed.target).Header("Set-Cookie", response.cookieGate + "; Path=/");
    else if (!MeetsDemands(parsed, response.demands))
        response = Response::Text("forbidden\n", 403);
    else if (response.echo)
        response.body = {BodyPart{EchoOf(*response.echo, parsed)}};
    // Taken after those replacements, so the record describes what is really sent.
    const std::uint64_t nPlanned = response.BodyLength();
    // Recorded before sending, so a test can look at the request while a long body is still under
    // way.
    Update(nRecord, [&](RequestRecord& record) {
        record.method = parsed.method;
        record.target = parsed.target;
        record.headers = parsed.headers;
        record.status = response.status;
        record.nBodyBytesPlanned = nPlanned;
    });

    std::uint64_t nRate = rules.nBytesPerSecond;
    // The chosen connection gets a fraction of the rate: 80,000 with a factor of 4 gives 20,000.
    // The result is kept at 1 or more because Sender takes 0 as unlimited, and a factor of 0
    // counts as 1. Numbering starts at 1, so 0 picks no connection.
    if (nRecord + 1 == rules.nSlowConnection)
        nRate = std::max<std::uint64_t>(1, nRate / std::max<std::uint64_t>(1, rules.nSlowFactor));
    std::uint64_t nSent = 0;
    const Outcome outcome = Respond(fd, m_stopFd, response, nPlanned, nRate, nSent, [&served] { served.Release(); });
    // The byte count is stored whatever the outcome, but a stop of the server is not booked as a
    // drop by the client.
    Update(nRecord, [&](RequestRecord& record) {
        record.nBodyBytesSent = nSent;
        record.bClientDropped = outcome == Outcome::Dropped;
    });
}

void LoopbackServer::RefuseBusy(int fd, std::size_t nRecord, int status)
{
    Update(nRecord, [&](RequestRecord& record) { record.status = status; });
    // With a linger time of zero, the close that follows in the worker discards the connection
    // with a reset.
    if (status == 0) {
        // An abortive close: the client sees a reset, not an answer.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return;
    }
    // Sent at full speed and without taking a place, so refusals don't add to the load they
    // report.
    Response response = Response::Text("busy\n", status).Header("Retry-After", "1");
    std::uint64_t nSent = 0;
    const Outcome outcome = Respond(fd, m_stopFd, response, response.BodyLength(), 0, nSent);
    Update(nRecord, [&](RequestRecord& record) {
        record.nBodyBytesSent = nSent;
        record.bClientDropped = outcome == Outcome::Dropped;
    });
}

// Clients that honour these variables, libcurl among them, would otherwise send loopback requests
// to a configured proxy. Both spellings are set because programs differ in which one they read,
// and existing values are overwritten.
void BypassProxiesForLoopback()
{
    const char* const kValue = "127.0.0.1,localhost,::1";
    ::setenv("no_proxy", kValue, 1);
    ::setenv("NO_PROXY", kValue, 1);
}

} // namespace quarntest
