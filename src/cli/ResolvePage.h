// Resolves one page URL into what the command line reports about it. Failures are
// caught here and kept in the result, so one bad page never stops the others.
#pragma once

#include "framework/CString.h"
#include "link/MediaLinkScanner.h"

enum class PageOutcome { Found, NotFound, Failed };
enum class PageErrorKind { None, Internet, File, Memory, Internal };

struct CPageResult {
    CString m_strUrl;
    PageOutcome m_outcome = PageOutcome::NotFound;
    CString m_strMediaLink;                      // with Found
    PageErrorKind m_errorKind = PageErrorKind::None; // the rest with Failed
    long m_lCode = 0;    // internet error code, file error cause, 0 otherwise
    long m_lOsError = 0; // file errors only
    CString m_strMessage; // the description as an error box would show it
};

// Reads the page through its own reader (own session), so calls may run on several
// threads at once; the scanner is only read.
CPageResult ResolvePage(const CString& strUrl, const CMediaLinkScanner& scanner);
