/*
 * Turns reading a page into a record that tests can compare: an internet or file exception becomes
 * fields beside the lines read before it, and other exceptions reach the caller. Tests pass those
 * lines on to the link scan or the prefix check, and stream the outcome into their failure
 * messages.
 */
#include "PageFetch.h"

#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "link/MediaLinkScanner.h"
#include "link/PageReader.h"

namespace quarntest {

namespace {

std::string Describe(const CException& e)
{
    char szMessage[512];
    if (!e.GetErrorMessage(szMessage, sizeof szMessage))
        return {};
    return AfxToUtf8(CString(szMessage));
}

} // namespace

FetchOutcome FetchPage(const std::string& strUrl, std::size_t nMaxLines)
{
    FetchOutcome outcome;
    // Declared outside the try so that the handlers can tell a failed Open from a failed ReadLine.
    FetchOutcome::Failed stage = FetchOutcome::Failed::AtOpen;
    try {
        CPageReader reader;
        reader.Open(CString(strUrl));
        stage = FetchOutcome::Failed::AtReadLine;
        CString line;
        // Reaching the bound raises nothing and leaves bEnded false: with nMaxLines 2, a two-line
        // page stops before the ReadLine that would report its end.
        while (outcome.lines.size() < nMaxLines) {
            if (!reader.ReadLine(line)) {
                outcome.bEnded = true;
                break;
            }
            outcome.lines.push_back(line.Str());
        }
    } catch (const CInternetException& e) {
        // Unwinding has already destroyed the reader here; the lines survive because outcome lives
        // outside the try.
        outcome.failed = stage;
        outcome.internetError = e.m_dwError;
        outcome.strMessage = Describe(e);
    } catch (const CFileException& e) {
        outcome.failed = stage;
        outcome.fileCause = e.m_cause;
        outcome.lOsError = e.m_lOsError;
        outcome.strMessage = Describe(e);
    }
    return outcome;
}

std::optional<std::string> MediaLinkOf(const std::vector<std::string>& lines)
{
    const CMediaLinkScanner scanner("media.example", 65001);
    CString link;
    // The first line that yields a link wins; later ones are not scanned.
    for (const std::string& line : lines) {
        if (scanner.ScanLine(CString(line), link))
            return link.Str();
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const FetchOutcome& outcome)
{
    os << outcome.lines.size() << " line(s)";
    if (outcome.bEnded)
        os << ", ended";
    if (outcome.internetError)
        os << ", internet error " << *outcome.internetError;
    if (outcome.fileCause)
        os << ", file error cause " << *outcome.fileCause << " (errno " << outcome.lOsError << ")";
    if (outcome.failed == FetchOutcome::Failed::AtOpen)
        os << " at Open";
    else if (outcome.failed == FetchOutcome::Failed::AtReadLine)
        os << " at ReadLine";
    if (!outcome.strMessage.empty())
        os << ": " << outcome.strMessage;
    return os;
}

bool IsPrefix(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    // This also keeps want[i] in range below; an empty got passes as a prefix of anything.
    if (got.size() > want.size())
        return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i])
            return false;
    }
    return true;
}

} // namespace quarntest
