#include "MediaLinkScanner.h"

#include <cstring>
#include <experimental/simd>

namespace {

constexpr char kMarker[] = "file:";
constexpr int kMarkerLength = 5;
constexpr int kSkipLength = 7; // the marker and the two bytes after it
constexpr char kDelimiter[] = ",";
constexpr char kSuffix[] = ".mp4";

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Sixteen positions at a time (the machine's vector width): a position is a candidate
// when it holds the pattern's first byte and the pattern's last byte lies where it should.
namespace stdx = std::experimental;
using Block = stdx::native_simd<unsigned char>;
constexpr size_t kBlock = Block::size();

Block LoadBlock(const char* p)
{
    return Block(reinterpret_cast<const unsigned char*>(p), stdx::element_aligned);
}

// The block's positions from j + nSkip on, in order: the first that starts the pattern,
// kNotFound when a NUL byte comes first, or kNoneHere.
constexpr size_t kNoneHere = kNotFound - 1;

size_t SettleBlock(const char* pText, size_t j, size_t nSkip, const char* pPattern, size_t nPattern)
{
    for (size_t k = nSkip; k < kBlock; ++k) {
        if (pText[j + k] == '\0')
            return kNotFound;
        if (pText[j + k] == pPattern[0] && std::memcmp(pText + j + k, pPattern, nPattern) == 0)
            return j + k;
    }
    return kNoneHere;
}

// First occurrence of the pattern at or after nFrom that lies before the text's first
// NUL byte, or kNotFound. The pattern holds no NUL byte, so a match never straddles one.
size_t FindBytes(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern)
{
    if (nPattern > nText || nFrom > nText - nPattern)
        return kNotFound;
    const size_t nSpan = kBlock + nPattern - 1; // bytes that one block's test reads
    if (nText < nSpan) {
        for (size_t i = nFrom; i + nPattern <= nText; ++i) {
            if (pText[i] == '\0')
                return kNotFound;
            if (pText[i] == pPattern[0] && std::memcmp(pText + i, pPattern, nPattern) == 0)
                return i;
        }
        return kNotFound;
    }
    const Block first(static_cast<unsigned char>(pPattern[0]));
    const Block last(static_cast<unsigned char>(pPattern[nPattern - 1]));
    const Block nul(0);
    size_t i = nFrom;
    for (; i + nSpan <= nText; i += kBlock) {
        const Block head = LoadBlock(pText + i);
        if (stdx::none_of(((head == first) && (LoadBlock(pText + i + nPattern - 1) == last)) || (head == nul)))
            continue;
        const size_t nFound = SettleBlock(pText, i, 0, pPattern, nPattern);
        if (nFound != kNoneHere)
            return nFound;
    }
    // The last positions: one more block, ending at the text's end and overlapping the
    // previous one, whose positions it skips.
    const size_t j = nText - nSpan;
    if (i >= j + kBlock)
        return kNotFound;
    const Block head = LoadBlock(pText + j);
    if (stdx::none_of(((head == first) && (LoadBlock(pText + j + nPattern - 1) == last)) || (head == nul)))
        return kNotFound;
    const size_t nFound = SettleBlock(pText, j, i - j, pPattern, nPattern);
    return nFound == kNoneHere ? kNotFound : nFound;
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
