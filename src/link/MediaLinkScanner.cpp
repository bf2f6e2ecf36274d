#include "MediaLinkScanner.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kMarker[] = "file:";
constexpr int kMarkerLength = 5;
constexpr int kSkipLength = 7; // the marker and the two bytes after it
constexpr char kDelimiter[] = ",";
constexpr char kSuffix[] = ".mp4";

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Eight bytes at a time. ZeroBytes sets the top bit of bytes that are zero; the first
// set bit in text order is always a real zero byte, later ones may not be (a borrow
// runs on past a zero byte), so every hit is checked in full.
using Word = std::uint64_t;
constexpr Word kOnes = 0x0101010101010101u;
constexpr Word kHighs = 0x8080808080808080u;
constexpr Word kLow7 = 0x7F7F7F7F7F7F7F7Fu;

Word LoadWord(const char* p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

Word ZeroBytes(Word w)
{
    if constexpr (std::endian::native == std::endian::little)
        return (w - kOnes) & ~w & kHighs; // the borrow runs towards later bytes
    else
        return ~(((w & kLow7) + kLow7) | w | kLow7); // exact: no borrow at all
}

// Index of the first byte (in text order) whose mask bit is set.
size_t FirstByte(Word mask)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(mask)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(mask)) / 8;
}

Word WithoutByte(Word mask, size_t nByte)
{
    if constexpr (std::endian::native == std::endian::little)
        return mask & ~(Word{0xFF} << (8 * nByte));
    else
        return mask & ~(Word{0xFF} << (8 * (7 - nByte)));
}

// First occurrence of the pattern at or after nFrom that lies before the text's first
// NUL byte, or kNotFound. Candidates must match the pattern's first and last byte, which
// a word-wide test finds for eight positions at once; the NUL test rides along.
size_t FindBytes(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern)
{
    if (nPattern > nText)
        return kNotFound;
    const Word first = kOnes * static_cast<unsigned char>(pPattern[0]);
    const Word last = kOnes * static_cast<unsigned char>(pPattern[nPattern - 1]);
    size_t i = nFrom;
    for (; i + sizeof(Word) + nPattern - 1 <= nText; i += sizeof(Word)) {
        const Word head = LoadWord(pText + i);
        const Word nul = ZeroBytes(head);
        Word hits = ZeroBytes(head ^ first) & ZeroBytes(LoadWord(pText + i + nPattern - 1) ^ last);
        if ((hits | nul) == 0)
            continue;
        // The pattern holds no NUL byte, so a full match never straddles one.
        const size_t nStop = nul ? FirstByte(nul) : sizeof(Word);
        while (hits) {
            const size_t k = FirstByte(hits);
            if (k >= nStop)
                break;
            if (std::memcmp(pText + i + k, pPattern, nPattern) == 0)
                return i + k;
            hits = WithoutByte(hits, k);
        }
        if (nul)
            return kNotFound;
    }
    for (; i + nPattern <= nText; ++i) {
        if (pText[i] == '\0')
            return kNotFound;
        if (pText[i] == pPattern[0] && std::memcmp(pText + i, pPattern, nPattern) == 0)
            return i;
    }
    return kNotFound;
}

} // namespace

CMediaLinkScanner::CMediaLinkScanner(LPCSTR pszMediaHost, UINT nCodePage)
    : m_abLeadByte(AfxGetLeadByteSet(nCodePage))
{
    m_strLinkPrefix = "http://";
    m_strLinkPrefix += pszMediaHost;
    m_strLinkPrefix += "/djmusic/";
}

int CMediaLinkScanner::FindAtCharBoundary(LPCSTR pszText, LPCSTR pszPattern) const
{
    return Find(pszText, static_cast<int>(std::strlen(pszText)), pszPattern, static_cast<int>(std::strlen(pszPattern)));
}

// Finds candidates with a plain byte search and keeps the first that stands at a
// character start. A position follows a character start exactly when the run of lead
// bytes right before it, back to the last known start, is of even length: any byte
// outside the lead set ends a character, whether it is a single byte or a trail byte.
// The text ends at nText or at its first NUL byte, whichever comes first.
int CMediaLinkScanner::Find(const char* pText, int nText, const char* pPattern, int nPattern) const
{
    const size_t nLength = static_cast<size_t>(nText);
    size_t knownStart = 0;
    for (;;) {
        const size_t candidate = FindBytes(pText, nLength, knownStart, pPattern, static_cast<size_t>(nPattern));
        if (candidate == kNotFound)
            return -1;
        size_t run = 0;
        while (candidate - run > knownStart && m_abLeadByte[static_cast<unsigned char>(pText[candidate - run - 1])])
            ++run;
        if (run % 2 == 0)
            return static_cast<int>(candidate);
        knownStart = candidate + 1; // the candidate is a trail byte, so a character starts after it
    }
}

BOOL CMediaLinkScanner::ScanLine(const CString& strLine, CString& strMediaLink) const
{
    const char* pLine = strLine.GetString();
    const int nLine = strLine.GetLength();
    const int nMarker = Find(pLine, nLine, kMarker, kMarkerLength);
    if (nMarker < 0)
        return FALSE;

    // The tail is cut from the full line, past any NUL byte; its own search stops at one.
    const int nTailStart = nMarker + kSkipLength < nLine ? nMarker + kSkipLength : nLine;
    const char* pTail = pLine + nTailStart;
    const int nDelimiter = Find(pTail, nLine - nTailStart, kDelimiter, 1);
    const int nReference = nDelimiter - 1 > 0 ? nDelimiter - 1 : 0;

    CString strLink;
    strLink.Preallocate(m_strLinkPrefix.GetLength() + nReference + 4);
    strLink += m_strLinkPrefix;
    strLink.Append(pTail, nReference);
    strLink += kSuffix;
    strMediaLink = std::move(strLink); // handed over only once complete
    return TRUE;
}
