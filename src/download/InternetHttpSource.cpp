/*
 * Carries out a download's GET through a WinINet session and hands back the answer as a body to
 * read. OpenInternetHttpSource builds a source around one session, and Get opens the URL on it and
 * wraps the resulting file. The wrapper's constructor checks the status and copies the headers, so
 * a caller can judge Head() before its first Read. Abort works on the session that Get uses.
 */
#include "InternetHttpSource.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "framework/Exceptions.h"
#include "framework/HttpStatus.h"
#include "framework/Internet.h"
#include "framework/Module.h"

namespace {

// A download is read as bytes, fresh from the server and past any cache, in large
// blocks, and never decoded: a range counts the file's own bytes.
constexpr DWORD kDownloadFlags =
    afxnet::INTERNET_FLAG_TRANSFER_BINARY | afxnet::INTERNET_FLAG_RELOAD | afxnet::INTERNET_FLAG_NO_CACHE_WRITE;

// Counts as the proxy's demand only when the file reports a proxy; otherwise a 407 goes on to the
// caller like other statuses.
constexpr DWORD kProxyAuthenticationRequired = 407;

DWORD ClampedMilliseconds(std::chrono::milliseconds value)
{
    // Clamping comes before the narrowing cast: 4294967296 ms would otherwise wrap to 0. Zero and
    // negative waits become 1, while 30 s stays 30000.
    return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(value.count(), 1, 0x7FFFFFFF));
}

CString QueryHeader(CHttpFile& file, DWORD dwInfoLevel)
{
    CString strValue;
    // A failed query yields an empty string, which the caller takes as a header not sent.
    if (!file.QueryInfo(dwInfoLevel, strValue))
        strValue.Empty();
    return strValue;
}

class CInternetHttpBody : public CHttpBody {
public:
    // m_pFile owns the file before the checks run, so a throw from this constructor still releases
    // it.
    explicit CInternetHttpBody(std::unique_ptr<CStdioFile> pFile) : m_pFile(std::move(pFile))
    {
        auto* pHttp = dynamic_cast<CHttpFile*>(m_pFile.get());
        if (pHttp == nullptr)
            AfxThrowInternetException(afxnet::ERROR_INTERNET_UNRECOGNIZED_SCHEME); // a media link is always http
        m_pHttp = pHttp;
        // An answer without a status (WinINet's for a status line cut short) is a cut.
        DWORD dwStatus = 0;
        if (!pHttp->QueryInfoStatusCode(dwStatus) || dwStatus == 0)
            AfxThrowInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED);
        // The proxy's own demand for credentials: no retry or resume can answer it.
        if (dwStatus == kProxyAuthenticationRequired && !pHttp->QueryProxy().IsEmpty())
            throw CHttpStatusException(dwStatus, pHttp->QueryProxy());
        // Error statuses such as 404 or 503 are kept here, not raised, so that the download can
        // choose between retry, restart and failure.
        m_head.dwStatus = dwStatus;
        m_head.strContentLength = QueryHeader(*pHttp, afxnet::HTTP_QUERY_CONTENT_LENGTH);
        m_head.strContentRange = QueryHeader(*pHttp, afxnet::HTTP_QUERY_CONTENT_RANGE);
        m_head.strETag = QueryHeader(*pHttp, afxnet::HTTP_QUERY_ETAG);
        m_head.strLastModified = QueryHeader(*pHttp, afxnet::HTTP_QUERY_LAST_MODIFIED);
        m_head.strRetryAfter = QueryHeader(*pHttp, afxnet::HTTP_QUERY_RETRY_AFTER);
        m_head.strDate = QueryHeader(*pHttp, afxnet::HTTP_QUERY_DATE);
        m_head.strAcceptRanges = QueryHeader(*pHttp, afxnet::HTTP_QUERY_ACCEPT_RANGES);
    }

    const CResponseHead& Head() const override { return m_head; }

    std::size_t Read(void* pBuffer, std::size_t nCount) override
    {
        // A plain cast could turn a huge count into 0, and a read of 0 bytes means the end of the
        // body. A shorter read is allowed.
        return m_pHttp->Read(pBuffer, static_cast<UINT>(std::min<std::size_t>(nCount, UINT_MAX)));
    }

    bool ReportsCutBodies() const override { return afxnet::ReportsCutBodies(); }

private:
    std::unique_ptr<CStdioFile> m_pFile;
    // Points into the object m_pFile owns, so it must not be deleted or outlive it.
    CHttpFile* m_pHttp = nullptr;
    CResponseHead m_head;
};

class CInternetHttpSource : public CHttpSource {
public:
    CInternetHttpSource(std::optional<std::chrono::milliseconds> stallTimeout, const CNetOptions& options)
        : m_session(AfxGetAppName(), options)
    {
        if (stallTimeout)
            m_session.SetTimeout(afxnet::INTERNET_OPTION_RECEIVE_TIMEOUT, ClampedMilliseconds(*stallTimeout));
    }

    std::unique_ptr<CHttpBody> Get(const CString& strUrl, const CString& strHeaders) override
    {
        return std::make_unique<CInternetHttpBody>(m_session.OpenURL(strUrl, kDownloadFlags, strHeaders));
    }

    void Abort() noexcept override { m_session.Abort(); }

private:
    CInternetSession m_session;
};

} // namespace

std::unique_ptr<CHttpSource> OpenInternetHttpSource(std::optional<std::chrono::milliseconds> stallTimeout,
                                                    const CNetOptions& options)
{
    return std::make_unique<CInternetHttpSource>(stallTimeout, options);
}
