// Resolves one page URL into what the command line reports about it. Failures are
// caught here and kept in the result, so one bad page never stops the others.
#pragma once

#include <optional>

#include "Failure.h"
#include "download/MediaDownload.h"
#include "framework/CString.h"
#include "framework/NetOptions.h"
#include "link/MediaLinkScanner.h"

enum class PageOutcome { Found, NotFound, Failed };

// What became of a found link's media file (with --download).
struct CDownloadResult {
    CString strPath;        // the file's final name inside the output folder
    CDownloadReport report;
    CFailure error;
};

struct CPageResult {
    CString m_strUrl;
    PageOutcome m_outcome = PageOutcome::NotFound;
    CString m_strMediaLink; // with Found
    CFailure m_error;       // with Failed
    std::optional<CDownloadResult> m_download; // with --download, for every page
};

// Reads the page through its own reader (own session, honouring the options), so calls
// may run on several threads at once; the scanner is only read. A page without a link
// whose answer has a status of 400 or more fails with that status.
CPageResult ResolvePage(const CString& strUrl, const CMediaLinkScanner& scanner, const CNetOptions& net);
