#include "ResolvePage.h"

#include "link/ResolveMediaLink.h"

CPageResult ResolvePage(const CString& strUrl, const CMediaLinkScanner& scanner)
{
    CPageResult result;
    result.m_strUrl = strUrl;
    try {
        CPageReader reader;
        result.m_outcome = ResolveMediaLink(reader, strUrl, scanner, result.m_strMediaLink)
            ? PageOutcome::Found
            : PageOutcome::NotFound;
    } catch (...) {
        result.m_outcome = PageOutcome::Failed;
        result.m_strMediaLink.Empty();
        result.m_error = FailureFromCurrentException();
    }
    return result;
}
