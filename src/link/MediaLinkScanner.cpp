#include "MediaLinkScanner.h"

#include <cstring>
#include <string_view>

#include "ByteSearch.h"

namespace {

constexpr std::string_view kLinkScheme = "http://";
constexpr std::string_view kLinkPath = "/djmusic/";
constexpr std::string_view kMarker = "file:";
constexpr int kBytesAfterMarker = 2; // between the marker and the reference
constexpr std::string_view kDelimiter = ",";
constexpr int kBytesBeforeDelimiter = 1; // between the reference and the delimiter
constexpr std::string_view kSuffix = ".mp4";

constexpr int Length(std::string_view text)
{
    return static_cast<int>(text.size());
}

} // namespace

CMediaLinkScanner::CMediaLinkScanner(LPCSTR pszMediaHost, UINT nCodePage)
    : m_abLeadByte(AfxGetLeadByteSet(nCodePage))
{
    m_strLinkPrefix = CString(kLinkScheme);
    m_strLinkPrefix += pszMediaHost;
    m_strLinkPrefix += CString(kLinkPath);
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
        const size_t candidate = bytesearch::FindBytes(pText, nLength, knownStart, pPattern, static_cast<size_t>(nPattern));
        if (candidate == bytesearch::kNotFound)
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
    const int nMarker = Find(pLine, nLine, kMarker.data(), Length(kMarker));
    if (nMarker < 0)
        return FALSE;

    // The tail is cut from the full line, past any NUL byte; its own search stops at one.
    const int nSkip = Length(kMarker) + kBytesAfterMarker;
    const int nTailStart = nMarker + nSkip < nLine ? nMarker + nSkip : nLine;
    const char* pTail = pLine + nTailStart;
    const int nDelimiter = Find(pTail, nLine - nTailStart, kDelimiter.data(), Length(kDelimiter));
    const int nReference = nDelimiter - kBytesBeforeDelimiter > 0 ? nDelimiter - kBytesBeforeDelimiter : 0;

    CString strLink;
    strLink.Preallocate(m_strLinkPrefix.GetLength() + nReference + Length(kSuffix));
    strLink += m_strLinkPrefix;
    strLink.Append(pTail, nReference);
    strLink.Append(kSuffix.data(), Length(kSuffix));
    strMediaLink = std::move(strLink); // handed over only once complete
    return TRUE;
}
