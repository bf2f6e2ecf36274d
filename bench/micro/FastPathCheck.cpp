// Checks the fast paths against plain byte-at-a-time versions of their rules:
// - both line splitters, call by call: the same lines, the same results and, for
//   internet streams, the same read requests at the same moments; on random bytes rich
//   in CR, LF, NUL and 0x1A, with lines around the piece sizes and bodies around the
//   buffer sizes, and on the benchmark pages;
// - the scanner: the same answer as a walk over character starts, on random lines rich
//   in lead bytes, NUL bytes, markers and delimiters, of every length up to a few blocks.
// Exit status 0 when everything agrees.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "MemoryInternetFile.h"
#include "PageBytes.h"
#include "framework/CodePage.h"
#include "framework/StdioFile.h"
#include "link/MediaLinkScanner.h"

namespace {

// Body reads that hand out fewer bytes than asked, as a network does.
class CChunkedInternetFile : public CMemoryInternetFile {
public:
    CChunkedInternetFile(std::string_view body, std::vector<UINT> chunks)
        : CMemoryInternetFile(body), m_chunks(std::move(chunks)) {}

    UINT Read(void* pBuffer, UINT nCount) override
    {
        UINT nLimit = nCount;
        if (!m_chunks.empty()) {
            // The sizes repeat in a cycle: with {127, 128} the third read is capped at 127 again.
            // No size may be 0, because a read of no bytes means the end of the body.
            nLimit = std::min(nCount, m_chunks[m_nNext % m_chunks.size()]);
            ++m_nNext;
        }
        return CMemoryInternetFile::Read(pBuffer, nLimit);
    }

private:
    std::vector<UINT> m_chunks;
    size_t m_nNext = 0;
};

// The internet rule, one byte at a time: pieces of 127 stored bytes, CR dropped.
class CPlainInternetRule {
public:
    CPlainInternetRule(std::string_view body, std::vector<UINT> chunks) : m_body(body), m_chunks(std::move(chunks)) {}

    // Joins pieces until one keeps fewer than 127 bytes or ends in LF. A line of exactly 127
    // characters takes two pieces, the second holding just its LF.
    bool ReadString(std::string& line)
    {
        line.clear();
        char piece[127];
        size_t nStored = 0, nKept = 0;
        bool bEndsInLf = false;
        do {
            nStored = ReadPiece(piece, bEndsInLf);
            // A NUL cuts the piece short and so ends the line, yet the bytes behind it are already
            // consumed: "ab\0cd\n" gives "ab", and the next call starts after the LF.
            const void* pNul = std::memchr(piece, 0, nStored);
            nKept = pNul ? static_cast<size_t>(static_cast<const char*>(pNul) - piece) : nStored;
            line.append(piece, nKept);
        } while (nStored != 0 && nKept == 127 && !bEndsInLf);
        const bool bWasEmpty = line.empty();
        if (!bWasEmpty && line.back() == '\n')
            line.pop_back();
        // Stored bytes count even if none were kept, so a line that starts with NUL answers true
        // with empty text. False needs a call that found nothing but CR before the end of the
        // body.
        return nStored != 0 || !bWasEmpty;
    }
    size_t GetReadCount() const { return m_nReads; }

private:
    bool Fill()
    {
        UINT nLimit = 4096;
        if (!m_chunks.empty())
            nLimit = std::min(nLimit, m_chunks[m_nReads % m_chunks.size()]);
        ++m_nReads;
        const size_t n = std::min<size_t>(nLimit, m_body.size() - m_nBodyPos);
        m_buffer.assign(m_body.data() + m_nBodyPos, n);
        m_nBodyPos += n;
        m_nPos = 0;
        return n > 0;
    }
    size_t ReadPiece(char* piece, bool& bEndsInLf)
    {
        bEndsInLf = false;
        // The first call fetches a buffer before it looks for a byte. An empty body therefore
        // costs two reads on the first call, this one and the retry in the loop, and one on every
        // later call.
        if (!m_bAllocated) {
            m_bAllocated = true;
            Fill();
        }
        size_t nStored = 0;
        while (nStored < 127) {
            // Refills only when another byte is wanted: if the LF was the last byte in the buffer,
            // the next read waits for the next call.
            if (m_nPos == m_buffer.size() && !Fill())
                break;
            const char ch = m_buffer[m_nPos++];
            // A dropped CR takes no room in the piece, so the 127 counts stored bytes and not
            // bytes read.
            if (ch == '\r')
                continue;
            piece[nStored++] = ch;
            if (ch == '\n') {
                bEndsInLf = true;
                break;
            }
        }
        return nStored;
    }

    std::string_view m_body;
    std::vector<UINT> m_chunks;
    std::string m_buffer;
    size_t m_nBodyPos = 0, m_nPos = 0, m_nReads = 0;
    bool m_bAllocated = false;
};

// The file rule, one byte at a time: text mode, then pieces of 128 bytes.
class CPlainFileRule {
public:
    explicit CPlainFileRule(std::string_view bytes) : m_bytes(bytes) {}

    // Answers false whenever the line is empty before its LF is taken off, unlike the internet
    // rule: "\0ab\n" uses up four bytes and still gives false. A blank line holds its LF at that
    // point and gives true.
    bool ReadString(std::string& line)
    {
        line.clear();
        for (;;) {
            std::string piece;
            while (piece.size() < 128) {
                const int b = GetTextByte();
                if (b < 0)
                    break;
                piece += static_cast<char>(b);
                if (b == '\n')
                    break;
            }
            if (piece.empty())
                break;
            const size_t nLength = std::strlen(piece.c_str());
            line.append(piece.data(), nLength);
            // A full piece without LF is the one case that goes on. Testing the length first also
            // keeps the index in range when a leading NUL makes nLength 0.
            if (nLength != 128 || piece[nLength - 1] == '\n')
                break;
        }
        const bool bResult = !line.empty();
        if (bResult && line.back() == '\n')
            line.pop_back();
        return bResult;
    }
    bool AtEnd() const { return m_bEof || m_nPos == m_bytes.size(); }

private:
    int GetTextByte()
    {
        if (m_bEof || m_nPos == m_bytes.size())
            return -1;
        int b = static_cast<unsigned char>(m_bytes[m_nPos++]);
        if (b == 0x1A) {
            m_bEof = true;
            return -1;
        }
        // Only a CR directly before LF vanishes, so "\r\r\n" becomes "\r\n" and a CR as the last
        // byte stays.
        if (b == '\r' && m_nPos < m_bytes.size() && m_bytes[m_nPos] == '\n')
            b = static_cast<unsigned char>(m_bytes[m_nPos++]);
        return b;
    }

    std::string_view m_bytes;
    size_t m_nPos = 0;
    bool m_bEof = false;
};

std::string Escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return s.size() > 200 ? out + "..." : out;
}

int g_nFailures = 0;

void Fail(const char* rule, const std::string& what, const std::string& body)
{
    if (++g_nFailures <= 10)
        std::fprintf(stderr, "%s: %s\n  body (%zu bytes): %s\n", rule, what.c_str(), body.size(), Escape(body).c_str());
}

// Drives both readers in lockstep and stops at the first difference, since later calls could start
// from different positions. Each true answer uses up at least one byte, so body.size() + 2 calls
// are enough to reach the second FALSE.
void CheckInternet(const std::string& body, const std::vector<UINT>& chunks)
{
    CChunkedInternetFile real(body, chunks);
    CPlainInternetRule plain(body, chunks);
    CString line;
    std::string expected;
    // Two calls past the end: both must keep answering FALSE with the same reads.
    for (size_t nCall = 0, nEnds = 0; nCall <= body.size() + 2 && nEnds < 2; ++nCall) {
        const bool bReal = real.ReadString(line) != FALSE;
        const bool bPlain = plain.ReadString(expected);
        // Comparing the read counts after each call checks when a read happens; equal totals at
        // the end could hide one made too early.
        if (bReal != bPlain || line.Str() != expected || real.GetReadCount() != plain.GetReadCount()) {
            Fail("internet rule",
                 "call " + std::to_string(nCall) + ": got " + (bReal ? "TRUE " : "FALSE ") + Escape(line.Str()) +
                     " after " + std::to_string(real.GetReadCount()) + " reads, expected " +
                     (bPlain ? "TRUE " : "FALSE ") + Escape(expected) + " after " +
                     std::to_string(plain.GetReadCount()) + " reads",
                 body);
            return;
        }
        nEnds += bReal ? 0 : 1;
    }
}

std::string g_strPath;

void CheckFile(const std::string& body)
{
    FILE* pFile = std::fopen(g_strPath.c_str(), "wb");
    if (!pFile || std::fwrite(body.data(), 1, body.size(), pFile) != body.size() || std::fclose(pFile) != 0) {
        std::perror(g_strPath.c_str());
        std::exit(2);
    }
    CStdioFile real{CString(g_strPath)};
    CPlainFileRule plain(body);
    CString line;
    std::string expected;
    // A FALSE ends nothing here: a line that starts with NUL answers FALSE mid-file.
    for (size_t nCall = 0, nPastEnd = 0; nCall <= body.size() + 2 && nPastEnd < 2; ++nCall) {
        // AtEnd is asked before the call, so the count covers calls that begin with nothing left
        // to read. Two of these are compared before the loop ends.
        nPastEnd += plain.AtEnd() ? 1 : 0;
        const bool bReal = real.ReadString(line) != FALSE;
        const bool bPlain = plain.ReadString(expected);
        if (bReal != bPlain || line.Str() != expected) {
            Fail("file rule",
                 "call " + std::to_string(nCall) + ": got " + (bReal ? "TRUE " : "FALSE ") + Escape(line.Str()) +
                     ", expected " + (bPlain ? "TRUE " : "FALSE ") + Escape(expected),
                 body);
            return;
        }
    }
}

std::string RandomBody(CRandom& random)
{
    static const char kAlphabet[] = {'a', 'b', 'f', ':', '\xB0', '\r', '\n', '\0', '\x1A'};
    // Lengths around the piece sizes and the buffer size are where splitters go wrong.
    static const size_t kLengths[] = {0, 1, 2, 3, 126, 127, 128, 129, 130, 254, 255, 256, 257, 1000, 4095, 4096, 4097, 8193};
    size_t nLength = kLengths[random.Below(std::size(kLengths))];
    if (random.Below(2))
        nLength = random.Below(9000);
    // Mostly plain text with rare special bytes, sometimes dense ones.
    const size_t nSpecialOdds = random.Below(3) == 0 ? 2 : 40;
    std::string body;
    body.reserve(nLength);
    while (body.size() < nLength) {
        if (random.Below(nSpecialOdds) == 0) {
            body += kAlphabet[5 + random.Below(4)];
        } else if (random.Below(8) == 0) {
            // A run up to a piece boundary, then a chosen byte right at it.
            body.append(125 + random.Below(5), 'x');
            // Runs of 125 to 129 put this byte on either side of both piece sizes, 127 and 128,
            // when the run starts a line.
            body += kAlphabet[random.Below(std::size(kAlphabet))];
        } else {
            body += kAlphabet[random.Below(5)];
        }
    }
    body.resize(nLength);
    if (random.Below(10) == 0) {
        // Put the special bytes around the end of the file reader's first buffer.
        std::string lead;
        // Leads are 65528 to 65537 bytes long. When 65536 is drawn and the last byte becomes CR, a
        // body that starts with LF splits a CR LF pair across that border.
        const size_t nLead = 65536 - 8 + random.Below(10);
        while (lead.size() < nLead)
            lead += random.Below(2) ? "a line\n" : "\r\n";
        lead.resize(nLead);
        if (random.Below(2))
            lead.back() = '\r';
        body = lead + body.substr(0, 256);
    }
    return body;
}

// The one-byte case forces a refill for each byte, and the fixed list mixes reads of about a piece
// or a buffer with tiny ones.
std::vector<UINT> RandomChunks(CRandom& random)
{
    switch (random.Below(4)) {
    case 0:
        return {}; // whole buffers
    case 1:
        return {1};
    case 2:
        return {static_cast<UINT>(1 + random.Below(300)), static_cast<UINT>(1 + random.Below(5000))};
    default:
        return {127, 128, 4095, 1, 2};
    }
}

// The scanner's rule, walked one character start at a time.
int PlainFind(std::string_view text, std::string_view pattern, const LeadByteSet& lead)
{
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    for (size_t i = 0; i + pattern.size() <= text.size();) {
        if (text.compare(i, pattern.size(), pattern) == 0)
            return static_cast<int>(i);
        // A lead byte takes its follower along, so no match can begin on a trail byte. Under code
        // page 936 the text "\xB0," has no comma to find, while under 1252 it is found at 1.
        i += lead[static_cast<unsigned char>(text[i])] ? 2 : 1;
    }
    return -1;
}

// Traced on "file: 'ab', x": the marker is at 0, the tail from 7 is "ab', x", its comma is at 3,
// and dropping the quote before it leaves "ab". A comma at 0 or 1, or none, gives an empty
// reference and still true.
bool PlainScanLine(const std::string& line, const LeadByteSet& lead, std::string& reference)
{
    const int nMarker = PlainFind(line, "file:", lead);
    if (nMarker < 0)
        return false;
    // The clamp is for lines that stop right after the marker, where substr would throw. The tail
    // comes from the uncut line, so a NUL among the two skipped bytes does not end the search.
    const std::string tail = line.substr(std::min(line.size(), static_cast<size_t>(nMarker) + 7));
    const int nDelimiter = PlainFind(tail, ",", lead);
    reference = tail.substr(0, nDelimiter > 1 ? static_cast<size_t>(nDelimiter - 1) : 0);
    return true;
}

void CheckScanner(CRandom& random)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL inside "\0" and "file:\0"; as plain C strings they would end
    // before it. "fil" and "e:" can meet to form a marker, and a lone lead byte swallows whatever
    // follows.
    static const std::string_view kPieces[] = {"file:"sv, "fil"sv, "e:"sv, ","sv,   "\xB0\xA1"sv, "\xB0"sv, "\x81"sv,
                                               "\xFE"sv,  "\0"sv,  " "sv,  "\r"sv, "file:\0"sv,  "f"sv};
    const std::string prefix = "http://host/djmusic/";
    for (UINT nCodePage : {1252u, 936u, 932u}) {
        const CMediaLinkScanner scanner("host", nCodePage);
        const LeadByteSet lead = AfxGetLeadByteSet(nCodePage);
        std::string line;
        const size_t nLength = random.Below(4) == 0 ? random.Below(24) : random.Below(120);
        while (line.size() < nLength)
            line += random.Below(3) ? std::string_view(&"abcdefghijklmnopqrstuvwxyz"[random.Below(26)], 1)
                                    : kPieces[random.Below(std::size(kPieces))];
        std::string reference;
        CString link("untouched");
        const bool bPlain = PlainScanLine(line, lead, reference);
        const bool bReal = scanner.ScanLine(CString(line.data(), static_cast<int>(line.size())), link) != FALSE;
        const std::string expected = bPlain ? prefix + reference + ".mp4" : "untouched";
        if (bReal != bPlain || link.Str() != expected) {
            Fail("scanner", "code page " + std::to_string(nCodePage) + ": got " + Escape(link.Str()) + ", expected " +
                                Escape(expected),
                 line);
            return;
        }
        const std::string text = line.substr(0, std::min(line.find('\0'), line.size()));
        // The third pattern starts with a trail byte: in "\xB0\xA1," it must be found at 1 under
        // 1252 but not under 936, where 1 is in the middle of a character.
        for (const char* pattern : {"file:", ",", "\xA1,", "e"}) {
            const int nReal = scanner.FindAtCharBoundary(text.c_str(), pattern);
            const int nExpected = PlainFind(text, pattern, lead);
            if (nReal != nExpected) {
                Fail("FindAtCharBoundary", "code page " + std::to_string(nCodePage) + ", pattern " + Escape(pattern) +
                                               ": got " + std::to_string(nReal) + ", expected " + std::to_string(nExpected),
                     text);
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int nRounds = argc > 1 ? std::atoi(argv[1]) : 4000;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-fast-path-check-XXXXXX";
    // mkstemp writes the final name over the XXXXXX in place and creates the file. Only the name
    // is kept, as CheckFile opens the path anew for each body.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::perror("mkstemp");
        return 2;
    }
    close(fd);
    g_strPath = pattern;

    CRandom random(20240516u);
    for (int round = 0; round < nRounds && g_nFailures < 10; ++round) {
        const std::string body = RandomBody(random);
        CheckInternet(body, RandomChunks(random));
        CheckFile(body);
        for (int nLine = 0; nLine < 20; ++nLine)
            CheckScanner(random);
    }
    for (PageText text : {PageText::SingleByte, PageText::Gbk}) {
        std::string body = MakeBenchPage(1u << 20, text).bytes;
        CheckInternet(body, {});
        CheckFile(body);
        // The same page with CR LF line ends.
        std::string crlf;
        for (char c : body) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        CheckInternet(crlf, {1460});
        CheckFile(crlf);
    }
    std::remove(g_strPath.c_str());

    if (g_nFailures != 0) {
        std::fprintf(stderr, "fast path check: %d disagreement(s)\n", g_nFailures);
        return 1;
    }
    // Each round scans 20 times 3 lines, one per code page, so 4000 rounds give 240000 lines. The
    // 4 pages are two texts, each with LF and with CR LF.
    std::printf("fast path check: the splitters and the scanner agree with the plain rules "
                "(%d random bodies, %d random lines, 4 pages)\n",
                nRounds, nRounds * 20 * 3);
    return 0;
}
