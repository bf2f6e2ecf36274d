#include "ResolvePage.h"

#include <exception>
#include <new>

#include "framework/Exceptions.h"
#include "framework/Strings.h"
#include "link/ResolveMediaLink.h"

namespace {

// The same buffer the window's error box uses, so the texts match.
constexpr UINT kMaxErrorMessage = 512;

void SetFailure(CPageResult& result, const CException& e, PageErrorKind kind, long lCode, long lOsError = 0)
{
    result.m_outcome = PageOutcome::Failed;
    result.m_strMediaLink.Empty();
    result.m_errorKind = kind;
    result.m_lCode = lCode;
    result.m_lOsError = lOsError;
    char szMessage[kMaxErrorMessage];
    if (e.GetErrorMessage(szMessage, kMaxErrorMessage))
        result.m_strMessage = szMessage;
    else
        AfxLoadString(AFX_IDP_INTERNAL_FAILURE, result.m_strMessage);
}

} // namespace

CPageResult ResolvePage(const CString& strUrl, const CMediaLinkScanner& scanner)
{
    CPageResult result;
    result.m_strUrl = strUrl;
    try {
        try {
            CPageReader reader;
            result.m_outcome = ResolveMediaLink(reader, strUrl, scanner, result.m_strMediaLink)
                ? PageOutcome::Found
                : PageOutcome::NotFound;
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
    } catch (const CInternetException& e) {
        SetFailure(result, e, PageErrorKind::Internet, static_cast<long>(e.m_dwError));
    } catch (const CFileException& e) {
        SetFailure(result, e, PageErrorKind::File, e.m_cause, e.m_lOsError);
    } catch (const CMemoryException& e) {
        SetFailure(result, e, PageErrorKind::Memory, 0);
    } catch (const CException& e) {
        SetFailure(result, e, PageErrorKind::Internal, 0);
    } catch (const std::exception&) {
        SetFailure(result, CException(), PageErrorKind::Internal, 0);
    }
    return result;
}
