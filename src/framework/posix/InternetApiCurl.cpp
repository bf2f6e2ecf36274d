// The internet layer on libcurl, pull-style: a request is an easy handle inside a multi
// handle it has alone while it lives (kept by its thread for the next request), and the
// transfer moves only while a call waits for it. OpenUrl pumps until the final
// response's headers are in; ReadBody hands out what has arrived, copied once into the
// reader's buffer, and pumps again only when nothing is left. CloseNetHandle before the
// transfer has ended drops the connection, so the rest of a body is never downloaded
// (FinishBody reads a short rest first, to keep it); a transfer that did end leaves its
// connection (and the names it looked up) for the next request made on the same
// thread, whichever session that request belongs to.
//
// One job a file, as the request meets them (the time-outs are the framework's own,
// InternetTimeouts.h):
//   CurlUrl              the scheme and NUL checks, URL cracking, file paths, host names
//                        in Punycode
//   CurlProxy            which proxy a request goes through, and the failures that were its
//   CurlTlsChecks        the server's name checked by OpenSSL with its chain
//   CurlHandles          what a session and a request hold
//   CurlConnectionCache  the per-thread cache of idle connections and names
//   CurlTransferSlot     the multi handle and the store a thread keeps for its next request
//   CurlRequestSetup     the libcurl options of a request
//   CurlCallbacks        what libcurl calls while the transfer moves
//   CurlTransfer         moving the transfer on, with the time-outs
//   CurlAbort            stopping a session's requests from another thread
//   CurlErrors           libcurl's results in WinINet's numbering, and their texts
#include "framework/InternetApi.h"

#include <cstring>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "CurlErrors.h"
#include "CurlHandles.h"
#include "CurlProxy.h"
#include "CurlRequestSetup.h"
#include "CurlTransferSlot.h"
#include "CurlTransfer.h"
#include "CurlUrl.h"
#include "framework/AsciiText.h"
#include "framework/CookieJar.h"
#include "framework/Exceptions.h"

namespace afxnet {

using namespace curl;

namespace {

bool GlobalInit()
{
    static const bool bInitialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return bInitialised;
}

// Checks the URL before any handle is made; 0 when a request may be opened for it.
DWORD CheckRequestUrl(const CString& strUrl, Scheme& scheme)
{
    if (strUrl.IsEmpty())
        return ERROR_INTERNET_INVALID_URL;
    const UrlHead head = InspectUrl(strUrl);
    if (!head.bHasScheme || !IsServedScheme(head.scheme))
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    if (head.bEmbeddedNul)
        return ERROR_INTERNET_INVALID_URL;
    scheme = head.scheme;
    return 0;
}

// A request for the URL, its transfer added but not yet started; 0 or an error code.
DWORD MakeRequest(const CNetSession& session, const CString& strUrl, const CString& strHeaders, Scheme scheme,
                  DWORD dwFlags, std::unique_ptr<CNetRequest>& pRequest)
{
    pRequest = std::make_unique<CNetRequest>();
    if (!RequestUrlOf(strUrl, pRequest->m_strUrl))
        return ERROR_INTERNET_INVALID_URL;
    pRequest->m_explicitProxy = session.m_explicitProxy;
    pRequest->m_scheme = scheme;
    pRequest->m_pAbort = session.m_pAbort;
    pRequest->m_nStallMs = session.m_timeouts.nStallMs;
    // A download has no limit on its total time: only on a stall.
    pRequest->m_deadline = (dwFlags & INTERNET_FLAG_TRANSFER_BINARY) != 0
        ? Clock::time_point::max()
        : Clock::now() + std::chrono::milliseconds(session.m_timeouts.nTotalMs);
    pRequest->m_pCache = CConnectionCache::ForThisThread();
    pRequest->m_pSlot = CTransferSlot::Take(ReceiveBufferSize((dwFlags & INTERNET_FLAG_TRANSFER_BINARY) != 0));
    pRequest->m_pMulti = pRequest->m_pSlot->Multi();
    pRequest->m_pEasy = pRequest->m_pSlot->Easy();
    if (!SetUpRequest(*pRequest, session, strHeaders.Str(), dwFlags))
        return ERROR_INTERNET_INTERNAL_ERROR;
    const CURLMcode mc = curl_multi_add_handle(pRequest->m_pMulti, pRequest->m_pEasy);
    if (mc == CURLM_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (mc != CURLM_OK)
        return ERROR_INTERNET_INTERNAL_ERROR;
    pRequest->m_pAbort->Register(pRequest->m_pMulti);
    return 0;
}

// A cookie as libcurl's cookie engine reads a line of cookies.txt.
std::string NetscapeLine(const CCookie& cookie)
{
    return std::string(cookie.bHttpOnly ? "#HttpOnly_" : "") + (cookie.bHostOnly ? "" : ".") + cookie.strDomain + "\t"
        + (cookie.bHostOnly ? "FALSE" : "TRUE") + "\t" + cookie.strPath + "\t" + (cookie.bSecure ? "TRUE" : "FALSE")
        + "\t" + std::to_string(cookie.nExpires) + "\t" + cookie.strName + "\t" + cookie.strValue;
}

// Hands out what the store holds; 0 when it holds nothing.
size_t TakeStored(CNetRequest& request, void* pBuffer, size_t nSize)
{
    const size_t nAvailable = request.m_nStoredEnd - request.m_nStoredPos;
    const size_t nCopy = nAvailable < nSize ? nAvailable : nSize;
    std::memcpy(pBuffer, request.m_pSlot->Store() + request.m_nStoredPos, nCopy);
    request.m_nStoredPos += nCopy;
    return nCopy;
}

// Lets a transfer paused for a full store go on; libcurl hands the piece it kept to
// OnBody from inside this call. False when libcurl refuses.
bool Resume(CNetRequest& request)
{
    if (!request.m_bPaused)
        return true;
    request.m_bPaused = false;
    return curl_easy_pause(request.m_pEasy, CURLPAUSE_CONT) == CURLE_OK;
}

// The bytes land in the reader's buffer as they arrive; a transfer paused for a full
// store goes on once the store is empty.
DWORD ReadIntoBuffer(CNetRequest& request, void* pBuffer, DWORD dwSize, DWORD* pdwRead)
{
    request.m_pDest = static_cast<char*>(pBuffer);
    request.m_nDestSize = dwSize;
    request.m_nDestUsed = 0;
    DWORD dwError = Resume(request) ? 0 : static_cast<DWORD>(ERROR_INTERNET_INTERNAL_ERROR);
    if (dwError == 0 && !HasBody(request))
        dwError = Pump(request, &HasBody);
    *pdwRead = static_cast<DWORD>(request.m_nDestUsed);
    request.m_pDest = nullptr;
    request.m_nDestSize = request.m_nDestUsed = 0;
    return *pdwRead > 0 ? 0 : dwError;
}

// How long a short rest may take to arrive before its connection is dropped instead.
constexpr auto kFinishWait = std::chrono::milliseconds(500);

bool DiscardDone(const CNetRequest& request)
{
    return request.m_nDiscarded > request.m_nDiscardLimit;
}

// The header name that WinINet's number stands for; empty for one this backend keeps none of.
std::string_view HeaderName(DWORD dwInfoLevel)
{
    switch (dwInfoLevel) {
    case HTTP_QUERY_CONTENT_LENGTH:
        return "Content-Length";
    case HTTP_QUERY_LAST_MODIFIED:
        return "Last-Modified";
    case HTTP_QUERY_RETRY_AFTER:
        return "Retry-After";
    case HTTP_QUERY_CONTENT_RANGE:
        return "Content-Range";
    case HTTP_QUERY_ETAG:
        return "ETag";
    case HTTP_QUERY_DATE:
        return "Date";
    case HTTP_QUERY_ACCEPT_RANGES:
        return "Accept-Ranges";
    default:
        return {};
    }
}

} // namespace

DWORD OpenSession(LPCSTR pszAgent, const CNetOptions& options, HINTERNET* phSession)
{
    *phSession = nullptr;
    if (!GlobalInit())
        return ERROR_INTERNET_INTERNAL_ERROR;
    auto pSession = std::make_unique<CNetSession>();
    pSession->m_strAgent = pszAgent != nullptr ? pszAgent : "";
    pSession->m_timeouts = TimeoutsFromEnvironment();
    pSession->m_explicitProxy = options.strProxy;
    pSession->m_headers = options.headers;
    if (options.pCookies != nullptr) {
        for (const CCookie& cookie : options.pCookies->Cookies())
            pSession->m_cookieLines.push_back(NetscapeLine(cookie));
    }
    *phSession = pSession.release();
    return 0;
}

DWORD OpenUrl(HINTERNET hSession, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
              HINTERNET* phRequest)
{
    *phRequest = nullptr;
    CNetSession* pSession = AsSession(hSession);
    if (pSession == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    pSession->m_lastProxyFault = ProxyFault();
    if (pSession->m_pAbort->IsAborted())
        return ERROR_INTERNET_OPERATION_CANCELLED;
    Scheme scheme = Scheme::Unknown;
    if (const DWORD dwError = CheckRequestUrl(strUrl, scheme))
        return dwError;
    std::unique_ptr<CNetRequest> pRequest;
    if (const DWORD dwError = MakeRequest(*pSession, strUrl, strHeaders, scheme, dwFlags, pRequest))
        return dwError;

    const DWORD dwError = Pump(*pRequest, &ResponseBegun);
    // A transfer that failed after its response had begun fails in ReadBody, once the
    // bytes that did arrive are handed out.
    if (dwError != 0 && !ResponseBegun(*pRequest)) {
        pSession->m_lastProxyFault = ProxyFaultOf(*pRequest, dwError);
        return ErrorOfProxyFault(pSession->m_lastProxyFault, dwError);
    }
    *phRequest = pRequest.release();
    return 0;
}

HandleKind QueryHandleKind(HINTERNET hRequest)
{
    const CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return HandleKind::Other;
    switch (pRequest->m_scheme) {
    case Scheme::Http:
    case Scheme::Https:
        return HandleKind::HttpRequest;
    case Scheme::Ftp:
        return HandleKind::FtpFile;
    default:
        return HandleKind::Other;
    }
}

DWORD ReadBody(HINTERNET hRequest, void* pBuffer, DWORD dwSize, DWORD* pdwRead)
{
    *pdwRead = 0;
    CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    CNetRequest& request = *pRequest;
    if (dwSize == 0)
        return 0;
    // The store's bytes came first: they go out before the transfer moves again.
    if ((*pdwRead = static_cast<DWORD>(TakeStored(request, pBuffer, dwSize))) > 0)
        return 0;
    return ReadIntoBuffer(request, pBuffer, dwSize, pdwRead);
}

DWORD ReadBodyView(HINTERNET hRequest, DWORD dwMax, const char** ppData, DWORD* pdwRead)
{
    *ppData = nullptr;
    *pdwRead = 0;
    CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    CNetRequest& request = *pRequest;
    if (request.m_nStoredPos == request.m_nStoredEnd) {
        // The next bytes land in the store itself, from its start.
        request.m_nStoredPos = request.m_nStoredEnd = 0;
        request.m_bDestIsStore = true;
        DWORD dwRead = 0;
        const DWORD dwError =
            ReadIntoBuffer(request, request.m_pSlot->Store(), static_cast<DWORD>(request.m_pSlot->StoreCapacity()), &dwRead);
        request.m_bDestIsStore = false;
        if (dwRead == 0)
            return dwError;
        request.m_nStoredEnd = dwRead;
    }
    const size_t nAvailable = request.m_nStoredEnd - request.m_nStoredPos;
    *ppData = request.m_pSlot->Store() + request.m_nStoredPos;
    *pdwRead = static_cast<DWORD>(nAvailable < dwMax ? nAvailable : dwMax);
    request.m_nStoredPos += *pdwRead;
    return 0;
}

bool FinishBody(HINTERNET hRequest, DWORD dwMaxBytes) noexcept
{
    CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr || (pRequest->m_scheme != Scheme::Http && pRequest->m_scheme != Scheme::Https))
        return false;
    CNetRequest& request = *pRequest;
    if (request.m_bFinished)
        return request.m_dwError == 0;
    curl_off_t nLength = -1;
    curl_off_t nReceived = 0;
    curl_easy_getinfo(request.m_pEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &nLength);
    curl_easy_getinfo(request.m_pEasy, CURLINFO_SIZE_DOWNLOAD_T, &nReceived);
    if (nLength >= 0 && nLength - nReceived > static_cast<curl_off_t>(dwMaxBytes))
        return false;
    request.m_nStoredPos = request.m_nStoredEnd;
    request.m_bDiscarding = true;
    request.m_nDiscarded = 0;
    request.m_nDiscardLimit = dwMaxBytes;
    // A rest that does not come at once is not worth waiting for.
    const Clock::time_point soon = Clock::now() + kFinishWait;
    if (soon < request.m_deadline)
        request.m_deadline = soon;
    try {
        if (!Resume(request))
            return false;
        Pump(request, &DiscardDone);
    } catch (...) {
        return false;
    }
    return request.m_bFinished && request.m_dwError == 0;
}

void CloseNetHandle(HINTERNET hInternet) noexcept
{
    delete static_cast<CNetHandle*>(hInternet);
}

DWORD QueryStatusCode(HINTERNET hRequest, DWORD* pdwStatus)
{
    *pdwStatus = 0;
    const CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    long nCode = 0;
    if (curl_easy_getinfo(pRequest->m_pEasy, CURLINFO_RESPONSE_CODE, &nCode) != CURLE_OK || nCode <= 0)
        return ERROR_HTTP_HEADER_NOT_FOUND;
    *pdwStatus = static_cast<DWORD>(nCode);
    return 0;
}

DWORD QueryHeader(HINTERNET hRequest, DWORD dwInfoLevel, CString& strValue)
{
    strValue.Empty();
    const CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    const std::string_view name = HeaderName(dwInfoLevel);
    for (const auto& [headerName, value] : pRequest->m_responseHeaders) {
        if (!name.empty() && EqualsNoCase(headerName, name)) {
            strValue = CString(value);
            return 0;
        }
    }
    return ERROR_HTTP_HEADER_NOT_FOUND;
}

DWORD SetTimeoutOption(HINTERNET hSession, DWORD dwOption, DWORD dwMilliseconds)
{
    CNetSession* pSession = AsSession(hSession);
    return pSession != nullptr ? SetTimeoutByOption(pSession->m_timeouts, dwOption, dwMilliseconds)
                               : ERROR_INTERNET_INTERNAL_ERROR;
}

ProxyFault QueryProxyFault(HINTERNET hSession)
{
    const CNetSession* pSession = AsSession(hSession);
    return pSession != nullptr ? pSession->m_lastProxyFault : ProxyFault();
}

CString QueryProxy(HINTERNET hRequest)
{
    const CNetRequest* pRequest = AsRequest(hRequest);
    const std::optional<CProxyAddress> proxy = pRequest != nullptr ? ProxyOfRequest(*pRequest) : std::nullopt;
    return proxy ? CString(proxy->strHost + ":" + std::to_string(proxy->nPort)) : CString();
}

bool ReportsCutBodies() noexcept
{
    return true; // a cut body is libcurl's CURLE_PARTIAL_FILE, a cut head our own check
}

bool AbortSession(HINTERNET hSession) noexcept
{
    if (CNetSession* pSession = AsSession(hSession))
        pSession->m_pAbort->Abort();
    return false; // the session stays for its owner to close
}

} // namespace afxnet
