#include "ResolvePage.h"

#include "framework/HttpStatus.h"
#include "link/ResolveMediaLink.h"

namespace {

constexpr DWORD kFirstFailureStatus = 400;
constexpr DWORD kProxyAuthenticationRequired = 407;

// A page without a link whose answer was a failure status: the status is the reason,
// the proxy's when it asked for its own credentials.
void ThrowForStatus(const CPageReader& reader)
{
    const DWORD dwStatus = reader.GetStatus();
    if (dwStatus < kFirstFailureStatus)
        return;
    if (dwStatus == kProxyAuthenticationRequired && !reader.GetProxy().IsEmpty())
        throw CHttpStatusException(dwStatus, reader.GetProxy());
    throw CHttpStatusException(dwStatus);
}

} // namespace

CPageResult ResolvePage(const CString& strUrl, const CMediaLinkScanner& scanner, const CNetOptions& net)
{
    CPageResult result;
    result.m_strUrl = strUrl;
    try {
        CPageReader reader(net);
        reader.FinishShortRestOnClose();
        result.m_outcome = ResolveMediaLink(reader, strUrl, scanner, result.m_strMediaLink)
            ? PageOutcome::Found
            : PageOutcome::NotFound;
        if (result.m_outcome == PageOutcome::NotFound)
            ThrowForStatus(reader);
    } catch (...) {
        result.m_outcome = PageOutcome::Failed;
        result.m_strMediaLink.Empty();
        result.m_error = FailureFromCurrentException();
    }
    return result;
}
