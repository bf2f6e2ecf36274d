// The internet layer on libcurl, pull-style: a request is an easy handle inside a multi
// handle of its own, and the transfer moves only while a call waits for it. OpenUrl
// pumps until the final response's headers are in; ReadFile hands out what has arrived
// and pumps again only when nothing is left. CloseHandle before the transfer has ended
// drops the connection, so the rest of a body is never downloaded; a transfer that did
// end leaves its connection (and the names it looked up) for the next request made on
// the same thread, whichever session that request belongs to.
//
// Requests: HTTP/1.1 (TLS for https), GET of the URL as given, User-Agent = the session's
// agent name, proxies from the usual environment variables (http_proxy, https_proxy,
// ALL_PROXY, NO_PROXY), compressed bodies decoded, at most 10 redirects and only to
// http or https, certificates always verified. Schemes served: http, https, ftp.
//
// Time-outs (environment overrides are read when a session opens; milliseconds):
//   connect  30 s   QUARN_CONNECT_TIMEOUT_MS  name lookup, TCP connect, proxy and TLS handshake
//   stall    30 s   QUARN_STALL_TIMEOUT_MS    longest wait for the next byte once the request
//                                             is sent, headers included, within one call
//   total   300 s   QUARN_TOTAL_TIMEOUT_MS    whole request, from opening to its last byte
// A value that is not a positive whole number keeps the default. A time-out reports 12002.
//
// Error codes (WinINet numbering):
//   12002 time-out                     12029 cannot connect
//   12004 internal error (fallback)    12030 connection aborted, body cut short, empty reply
//   12005 invalid URL                  12152 invalid server response
//   12006 unrecognised or no scheme    12156 redirect failure
//   12007 name not resolved            12157 TLS channel failure
//                                      12175 certificate verification failure
#include "framework/InternetApi.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "framework/CodePage.h"
#include "framework/Exceptions.h"

namespace afxnet {

namespace {

enum : DWORD {
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_HTTP_REDIRECT_FAILED = 12156,
    ERROR_INTERNET_SECURE_CHANNEL_ERROR = 12157,
    ERROR_INTERNET_SEC_CERT_ERRORS = 12175,
};

constexpr long kMaxRedirects = 10;
constexpr long kDefaultConnectMs = 30'000;
constexpr long kDefaultStallMs = 30'000;
constexpr long kDefaultTotalMs = 300'000;
constexpr int kMaxPollMs = 1000;
constexpr long kReceiveBufferSize = 4096;

using Clock = std::chrono::steady_clock;

long TimeoutFromEnvironment(const char* pszName, long nDefault)
{
    const char* pszValue = std::getenv(pszName);
    if (pszValue == nullptr || *pszValue == '\0')
        return nDefault;
    char* pEnd = nullptr;
    const long nValue = std::strtol(pszValue, &pEnd, 10);
    return (*pEnd == '\0' && nValue > 0) ? nValue : nDefault;
}

bool GlobalInit()
{
    static const bool bInitialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return bInitialised;
}

// Idle connections and looked-up names kept between requests. libcurl's shared
// connection cache is not safe while transfers run on several threads at once (a known
// libcurl bug, "A shared connection cache is not thread-safe"), so every thread gets a
// cache of its own; the locks still cover a request closed on another thread than the
// one that opened it.
class CConnectionShare {
public:
    CConnectionShare() = default;
    CConnectionShare(const CConnectionShare&) = delete;
    CConnectionShare& operator=(const CConnectionShare&) = delete;
    ~CConnectionShare()
    {
        if (m_pShare != nullptr)
            curl_share_cleanup(m_pShare); // closes the idle connections
    }

    // This thread's cache, or nothing when libcurl could not make one (requests then
    // keep no connections).
    static std::shared_ptr<CConnectionShare> ForThisThread()
    {
        thread_local const std::shared_ptr<CConnectionShare> pShare = Create();
        return pShare;
    }

    CURLSH* Get() const noexcept { return m_pShare; }

private:
    static std::shared_ptr<CConnectionShare> Create()
    {
        auto pShare = std::make_shared<CConnectionShare>();
        CURLSH* pCurlShare = curl_share_init();
        if (pCurlShare == nullptr)
            return nullptr;
        pShare->m_pShare = pCurlShare;
        const bool bOk = curl_share_setopt(pCurlShare, CURLSHOPT_LOCKFUNC, &Lock) == CURLSHE_OK
            && curl_share_setopt(pCurlShare, CURLSHOPT_UNLOCKFUNC, &Unlock) == CURLSHE_OK
            && curl_share_setopt(pCurlShare, CURLSHOPT_USERDATA, static_cast<void*>(pShare.get())) == CURLSHE_OK
            && curl_share_setopt(pCurlShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK
            && curl_share_setopt(pCurlShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
        return bOk ? pShare : nullptr;
    }

    std::mutex& MutexFor(curl_lock_data data)
    {
        const auto nIndex = static_cast<size_t>(data);
        return m_mutexes[nIndex < std::size(m_mutexes) ? nIndex : 0];
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* pUser)
    {
        static_cast<CConnectionShare*>(pUser)->MutexFor(data).lock();
    }

    static void Unlock(CURL*, curl_lock_data data, void* pUser)
    {
        static_cast<CConnectionShare*>(pUser)->MutexFor(data).unlock();
    }

    CURLSH* m_pShare = nullptr;
    std::mutex m_mutexes[CURL_LOCK_DATA_LAST]; // one per kind of data, as libcurl asks
};

struct CNetHandle {
    enum class Type { Session, Request };
    explicit CNetHandle(Type type) : m_type(type) {}
    virtual ~CNetHandle() = default;
    const Type m_type;
};

struct CNetSession : CNetHandle {
    CNetSession() : CNetHandle(Type::Session) {}
    std::string m_strAgent;
    long m_nConnectMs = kDefaultConnectMs;
    long m_nStallMs = kDefaultStallMs;
    long m_nTotalMs = kDefaultTotalMs;
};

struct CNetRequest : CNetHandle {
    CNetRequest() : CNetHandle(Type::Request) {}
    ~CNetRequest() override
    {
        // An unfinished transfer must not leave its connection behind: the rest of its
        // body would still come down it.
        if (m_pMulti != nullptr && m_pEasy != nullptr) {
            if (!m_bFinished)
                curl_easy_setopt(m_pEasy, CURLOPT_FORBID_REUSE, 1L);
            curl_multi_remove_handle(m_pMulti, m_pEasy);
        }
        if (m_pEasy != nullptr)
            curl_easy_cleanup(m_pEasy);
        if (m_pMulti != nullptr)
            curl_multi_cleanup(m_pMulti);
    }

    std::shared_ptr<CConnectionShare> m_pShare; // outlives the easy handle
    CURLM* m_pMulti = nullptr;
    CURL* m_pEasy = nullptr;
    Scheme m_scheme = Scheme::Unknown;
    long m_nStallMs = kDefaultStallMs;
    Clock::time_point m_deadline;

    std::string m_body; // arrived, not yet handed out from m_nBodyPos on
    size_t m_nBodyPos = 0;

    unsigned long m_nProgress = 0; // bumped by every byte event
    bool m_bRequestSent = false; // the stall clock runs only while waiting on a server
    bool m_bFinalHeaders = false;
    bool m_bRedirecting = false;
    bool m_bHasLocation = false;
    bool m_bOutOfMemory = false;

    bool m_bFinished = false;
    DWORD m_dwError = 0; // sticky once the transfer has failed
    char m_szCurlError[CURL_ERROR_SIZE] = {};
};

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char ca = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char cb = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (ca != cb)
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsAlpha(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The scheme as written before the first ':', or false when the URL starts with none.
bool SchemeOf(std::string_view url, std::string_view& scheme)
{
    const size_t nColon = url.find(':');
    if (nColon == std::string_view::npos || nColon == 0 || !IsAlpha(url[0]))
        return false;
    for (size_t i = 1; i < nColon; ++i) {
        const char ch = url[i];
        if (!IsAlpha(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.')
            return false;
    }
    scheme = url.substr(0, nColon);
    return true;
}

Scheme SchemeFromName(std::string_view name)
{
    if (EqualsNoCase(name, "http"))
        return Scheme::Http;
    if (EqualsNoCase(name, "https"))
        return Scheme::Https;
    if (EqualsNoCase(name, "ftp"))
        return Scheme::Ftp;
    if (EqualsNoCase(name, "gopher"))
        return Scheme::Gopher;
    if (EqualsNoCase(name, "file"))
        return Scheme::File;
    return Scheme::Unknown;
}

std::string_view TrimSpace(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

size_t OnHeader(char* pData, size_t nSize, size_t nItems, void* pUser)
{
    auto* pRequest = static_cast<CNetRequest*>(pUser);
    const std::string_view line(pData, nSize * nItems);
    ++pRequest->m_nProgress;
    if (pRequest->m_scheme != Scheme::Http && pRequest->m_scheme != Scheme::Https)
        return line.size(); // ftp's server replies are no response headers

    if (StartsWithNoCase(line, "HTTP/")) {
        pRequest->m_bHasLocation = false;
    } else if (StartsWithNoCase(line, "Location:")) {
        pRequest->m_bHasLocation = !TrimSpace(line.substr(9)).empty();
    } else if (TrimSpace(line).empty()) {
        long nCode = 0;
        curl_easy_getinfo(pRequest->m_pEasy, CURLINFO_RESPONSE_CODE, &nCode);
        if (nCode >= 100 && nCode < 200)
            return line.size(); // an interim response; the real one follows
        // libcurl follows every 3xx that names a non-empty Location.
        if (nCode >= 300 && nCode < 400 && pRequest->m_bHasLocation) {
            pRequest->m_bRedirecting = true;
            pRequest->m_bRequestSent = false; // the next hop connects first
            return line.size();
        }
        pRequest->m_bFinalHeaders = true;
        pRequest->m_bRedirecting = false;
    }
    return line.size();
}

size_t OnBody(char* pData, size_t nSize, size_t nItems, void* pUser)
{
    auto* pRequest = static_cast<CNetRequest*>(pUser);
    const size_t nBytes = nSize * nItems;
    ++pRequest->m_nProgress;
    try {
        if (pRequest->m_nBodyPos == pRequest->m_body.size()) {
            pRequest->m_body.clear();
            pRequest->m_nBodyPos = 0;
        }
        pRequest->m_body.append(pData, nBytes);
    } catch (const std::bad_alloc&) {
        pRequest->m_bOutOfMemory = true;
        return 0; // fails the transfer
    }
    return nBytes;
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* pUser)
{
    auto* pRequest = static_cast<CNetRequest*>(pUser);
    switch (type) {
    case CURLINFO_HEADER_OUT:
        pRequest->m_bRequestSent = true;
        ++pRequest->m_nProgress;
        break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
    case CURLINFO_SSL_DATA_IN:
        ++pRequest->m_nProgress;
        break;
    default:
        break;
    }
    return 0;
}

DWORD ErrorFromCurl(const CNetRequest& request, CURLcode result)
{
    switch (result) {
    case CURLE_OK:
        return 0;
    case CURLE_OUT_OF_MEMORY:
        AfxThrowMemoryException();
    case CURLE_WRITE_ERROR:
        if (request.m_bOutOfMemory)
            AfxThrowMemoryException();
        return ERROR_INTERNET_INTERNAL_ERROR;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
        return request.m_bRedirecting ? ERROR_HTTP_REDIRECT_FAILED : ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The scheme was checked before the request started, so this is either a
        // redirect to a scheme we do not follow or a reply without any HTTP head.
        return request.m_bRedirecting ? ERROR_HTTP_REDIRECT_FAILED : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_RECV_ERROR:
        // A broken chunked framing surfaces as a receive error; it is the server's fault.
        if (std::strstr(request.m_szCurlError, "hunked") != nullptr)
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
        return ERROR_INTERNET_SECURE_CHANNEL_ERROR;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// Fails the transfer for good: later reads report the same error.
DWORD Fail(CNetRequest& request, DWORD dwError)
{
    request.m_bFinished = true;
    request.m_dwError = dwError;
    if (request.m_pEasy != nullptr) {
        curl_easy_setopt(request.m_pEasy, CURLOPT_FORBID_REUSE, 1L); // it may be mid-response
        curl_multi_remove_handle(request.m_pMulti, request.m_pEasy);
    }
    return dwError;
}

bool HasBody(const CNetRequest& request)
{
    return request.m_nBodyPos < request.m_body.size();
}

// Moves the transfer on until bDone says so or the transfer ends; 0 or an error code.
template <typename Done>
DWORD Pump(CNetRequest& request, Done bDone)
{
    Clock::time_point lastProgress = Clock::now();
    unsigned long nSeenProgress = request.m_nProgress;
    while (!request.m_bFinished && !bDone()) {
        int nRunning = 0;
        const CURLMcode mc = curl_multi_perform(request.m_pMulti, &nRunning);
        if (mc == CURLM_OUT_OF_MEMORY)
            AfxThrowMemoryException();
        if (mc != CURLM_OK)
            return Fail(request, ERROR_INTERNET_INTERNAL_ERROR);
        int nQueued = 0;
        while (CURLMsg* pMessage = curl_multi_info_read(request.m_pMulti, &nQueued)) {
            if (pMessage->msg != CURLMSG_DONE)
                continue;
            const DWORD dwError = ErrorFromCurl(request, pMessage->data.result);
            request.m_bFinished = true;
            request.m_dwError = dwError;
        }
        if (request.m_bOutOfMemory)
            AfxThrowMemoryException();
        if (request.m_bFinished || bDone())
            break;

        const Clock::time_point now = Clock::now();
        if (request.m_nProgress != nSeenProgress) {
            nSeenProgress = request.m_nProgress;
            lastProgress = now;
        }
        auto remaining = request.m_deadline - now;
        if (request.m_bRequestSent) {
            const auto stallLeft = lastProgress + std::chrono::milliseconds(request.m_nStallMs) - now;
            if (stallLeft < remaining)
                remaining = stallLeft;
        }
        if (remaining <= Clock::duration::zero())
            return Fail(request, ERROR_INTERNET_TIMEOUT);

        const auto nWaitMs = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        const int nPollMs = nWaitMs < kMaxPollMs ? static_cast<int>(nWaitMs) : kMaxPollMs;
        const CURLMcode pc = curl_multi_poll(request.m_pMulti, nullptr, 0, nPollMs, nullptr);
        if (pc == CURLM_OUT_OF_MEMORY)
            AfxThrowMemoryException();
        if (pc != CURLM_OK)
            return Fail(request, ERROR_INTERNET_INTERNAL_ERROR);
    }
    return request.m_dwError;
}

template <typename T>
bool SetOpt(CURL* pEasy, CURLoption option, T value)
{
    return curl_easy_setopt(pEasy, option, value) == CURLE_OK;
}

// Configures the easy handle; false when libcurl refuses an option.
bool Configure(CNetRequest& request, const CNetSession& session, const std::string& strUrl, DWORD dwFlags)
{
    CURL* pEasy = request.m_pEasy;
    return SetOpt(pEasy, CURLOPT_ERRORBUFFER, request.m_szCurlError)
        && SetOpt(pEasy, CURLOPT_URL, strUrl.c_str())
        && SetOpt(pEasy, CURLOPT_PROTOCOLS_STR, "http,https,ftp")
        && SetOpt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        && SetOpt(pEasy, CURLOPT_FOLLOWLOCATION, 1L)
        && SetOpt(pEasy, CURLOPT_MAXREDIRS, kMaxRedirects)
        && SetOpt(pEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        && SetOpt(pEasy, CURLOPT_USERAGENT, session.m_strAgent.c_str())
        && SetOpt(pEasy, CURLOPT_ACCEPT_ENCODING, "")
        && SetOpt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L)
        && SetOpt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L)
        && SetOpt(pEasy, CURLOPT_CONNECTTIMEOUT_MS, session.m_nConnectMs)
        && SetOpt(pEasy, CURLOPT_NOSIGNAL, 1L)
        && (request.m_pShare == nullptr || SetOpt(pEasy, CURLOPT_SHARE, request.m_pShare->Get()))
        // Socket reads of the reader's request size keep what one pump takes in small.
        && SetOpt(pEasy, CURLOPT_BUFFERSIZE, kReceiveBufferSize)
        && SetOpt(pEasy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        && (request.m_scheme != Scheme::Ftp
            || SetOpt(pEasy, CURLOPT_TRANSFERTEXT, (dwFlags & INTERNET_FLAG_TRANSFER_ASCII) ? 1L : 0L))
        && SetOpt(pEasy, CURLOPT_HEADERFUNCTION, &OnHeader)
        && SetOpt(pEasy, CURLOPT_HEADERDATA, static_cast<void*>(&request))
        && SetOpt(pEasy, CURLOPT_WRITEFUNCTION, &OnBody)
        && SetOpt(pEasy, CURLOPT_WRITEDATA, static_cast<void*>(&request))
        && SetOpt(pEasy, CURLOPT_DEBUGFUNCTION, &OnDebug)
        && SetOpt(pEasy, CURLOPT_DEBUGDATA, static_cast<void*>(&request))
        && SetOpt(pEasy, CURLOPT_VERBOSE, 1L); // feeds OnDebug, which tells when the request went out
}

CNetSession* AsSession(HINTERNET h)
{
    auto* pHandle = static_cast<CNetHandle*>(h);
    return (pHandle != nullptr && pHandle->m_type == CNetHandle::Type::Session) ? static_cast<CNetSession*>(pHandle)
                                                                                : nullptr;
}

CNetRequest* AsRequest(HINTERNET h)
{
    auto* pHandle = static_cast<CNetHandle*>(h);
    return (pHandle != nullptr && pHandle->m_type == CNetHandle::Type::Request) ? static_cast<CNetRequest*>(pHandle)
                                                                                : nullptr;
}

// A file URL names a local file only with an empty host or "localhost".
bool HasLocalAuthority(std::string_view url)
{
    const size_t nColon = url.find(':');
    std::string_view rest = url.substr(nColon + 1);
    if (rest.substr(0, 2) != "//")
        return true;
    rest.remove_prefix(2);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    return host.empty() || EqualsNoCase(host, "localhost");
}

struct ErrorText {
    DWORD dwError;
    std::string_view utf8;
};

constexpr ErrorText kErrorTexts[] = {
    {ERROR_INTERNET_TIMEOUT, "操作超时，服务器在规定时间内没有响应。"},
    {ERROR_INTERNET_INTERNAL_ERROR, "网络组件发生了内部错误。"},
    {ERROR_INTERNET_INVALID_URL, "URL 无效。"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "无法识别 URL 的协议，或者 URL 缺少协议。"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "无法解析服务器的名称或地址。"},
    {ERROR_INTERNET_CANNOT_CONNECT, "无法连接到服务器。"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "与服务器的连接意外中断。"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "服务器返回了无效的响应。"},
    {ERROR_HTTP_REDIRECT_FAILED, "重定向失败：重定向次数过多，或目标协议不允许。"},
    {ERROR_INTERNET_SECURE_CHANNEL_ERROR, "建立安全连接（TLS）时出错。"},
    {ERROR_INTERNET_SEC_CERT_ERRORS, "服务器的安全证书无效，或无法验证。"},
};

} // namespace

DWORD OpenSession(LPCSTR pszAgent, HINTERNET* phSession)
{
    *phSession = nullptr;
    if (!GlobalInit())
        return ERROR_INTERNET_INTERNAL_ERROR;
    auto pSession = std::make_unique<CNetSession>();
    pSession->m_strAgent = pszAgent != nullptr ? pszAgent : "";
    pSession->m_nConnectMs = TimeoutFromEnvironment("QUARN_CONNECT_TIMEOUT_MS", kDefaultConnectMs);
    pSession->m_nStallMs = TimeoutFromEnvironment("QUARN_STALL_TIMEOUT_MS", kDefaultStallMs);
    pSession->m_nTotalMs = TimeoutFromEnvironment("QUARN_TOTAL_TIMEOUT_MS", kDefaultTotalMs);
    *phSession = pSession.release();
    return 0;
}

bool CrackUrl(const CString& strUrl, CrackedUrl& cracked)
{
    cracked = CrackedUrl();
    if (strUrl.GetLength() != static_cast<int>(std::strlen(strUrl.GetString())))
        return false;
    std::string_view schemeName;
    if (!SchemeOf(strUrl.View(), schemeName))
        return false; // no scheme is guessed

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> pUrl(curl_url(), &curl_url_cleanup);
    if (!pUrl)
        AfxThrowMemoryException();
    const CURLUcode rc = curl_url_set(pUrl.get(), CURLUPART_URL, strUrl.GetString(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (rc == CURLUE_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (rc != CURLUE_OK)
        return false;

    const Scheme scheme = SchemeFromName(schemeName);
    if (scheme == Scheme::File) {
        if (!HasLocalAuthority(strUrl.View()))
            return false;
        char* pszPath = nullptr;
        const CURLUcode pc = curl_url_get(pUrl.get(), CURLUPART_PATH, &pszPath, 0);
        if (pc == CURLUE_OUT_OF_MEMORY)
            AfxThrowMemoryException();
        if (pc != CURLUE_OK)
            return false;
        cracked.strPath = CString(pszPath);
        curl_free(pszPath);
    }
    cracked.scheme = scheme;
    return true;
}

DWORD UnescapeFilePath(const CString& strPathPart, CString& strLocalPath)
{
    // Every %XX is decoded once, NUL included; a '%' without two hex digits stays.
    int nLength = 0;
    const std::unique_ptr<char, decltype(&curl_free)> pDecoded(
        curl_easy_unescape(nullptr, strPathPart.GetString(), strPathPart.GetLength(), &nLength), &curl_free);
    if (!pDecoded)
        AfxThrowMemoryException();
    strLocalPath = CString(pDecoded.get(), nLength);
    return 0;
}

DWORD OpenUrl(HINTERNET hSession, const CString& strUrl, DWORD dwFlags, HINTERNET* phRequest)
{
    *phRequest = nullptr;
    const CNetSession* pSession = AsSession(hSession);
    if (pSession == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    if (strUrl.IsEmpty())
        return ERROR_INTERNET_INVALID_URL;
    std::string_view schemeName;
    if (!SchemeOf(strUrl.View(), schemeName))
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    const Scheme scheme = SchemeFromName(schemeName);
    if (scheme != Scheme::Http && scheme != Scheme::Https && scheme != Scheme::Ftp)
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    if (strUrl.GetLength() != static_cast<int>(std::strlen(strUrl.GetString())))
        return ERROR_INTERNET_INVALID_URL;

    auto pRequest = std::make_unique<CNetRequest>();
    pRequest->m_scheme = scheme;
    pRequest->m_nStallMs = pSession->m_nStallMs;
    pRequest->m_deadline = Clock::now() + std::chrono::milliseconds(pSession->m_nTotalMs);
    pRequest->m_pShare = CConnectionShare::ForThisThread();
    pRequest->m_pMulti = curl_multi_init();
    pRequest->m_pEasy = curl_easy_init();
    if (pRequest->m_pMulti == nullptr || pRequest->m_pEasy == nullptr)
        AfxThrowMemoryException();
    if (!Configure(*pRequest, *pSession, strUrl.Str(), dwFlags))
        return ERROR_INTERNET_INTERNAL_ERROR;
    const CURLMcode mc = curl_multi_add_handle(pRequest->m_pMulti, pRequest->m_pEasy);
    if (mc == CURLM_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (mc != CURLM_OK)
        return ERROR_INTERNET_INTERNAL_ERROR;

    CNetRequest& request = *pRequest;
    const auto bResponseBegun = [&] { return request.m_bFinalHeaders || HasBody(request); };
    const DWORD dwError = Pump(request, bResponseBegun);
    // A transfer that failed after its response had begun fails in ReadFile, once the
    // bytes that did arrive are handed out.
    if (dwError != 0 && !bResponseBegun())
        return dwError;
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

DWORD ReadFile(HINTERNET hRequest, void* pBuffer, DWORD dwSize, DWORD* pdwRead)
{
    *pdwRead = 0;
    CNetRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    CNetRequest& request = *pRequest;
    if (dwSize == 0)
        return 0;
    if (!HasBody(request)) {
        const DWORD dwError = Pump(request, [&] { return HasBody(request); });
        if (!HasBody(request))
            return dwError; // the end of the data, or why it did not come
    }
    const size_t nAvailable = request.m_body.size() - request.m_nBodyPos;
    const size_t nCopy = nAvailable < dwSize ? nAvailable : dwSize;
    std::memcpy(pBuffer, request.m_body.data() + request.m_nBodyPos, nCopy);
    request.m_nBodyPos += nCopy;
    *pdwRead = static_cast<DWORD>(nCopy);
    return 0;
}

void CloseHandle(HINTERNET hInternet) noexcept
{
    delete static_cast<CNetHandle*>(hInternet);
}

BOOL GetErrorText(DWORD dwError, CString& strText)
{
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.dwError == dwError) {
            strText = AfxFromUtf8(entry.utf8);
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace afxnet
