#include "WinInetOpen.h"

#include <string>
#include <vector>

#include "WinInetErrors.h"
#include "WinInetUrl.h"
#include "framework/CookieJar.h"

namespace afxnet::wininet {

namespace {

constexpr DWORD kOpenContext = 1;
constexpr unsigned kMaxRedirects = 10;
constexpr DWORD kTransferFlags = INTERNET_FLAG_TRANSFER_ASCII | INTERNET_FLAG_TRANSFER_BINARY;
// WinINet neither follows redirects nor keeps cookies: both are this program's, so that
// redirects are bounded and the user's persistent cookie store is never read or written.
constexpr DWORD kHttpFlags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES;

// Seconds since 1970, for the cookies' expiry.
std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

DWORD LastErrorOr(DWORD dwFallback)
{
    const DWORD dwError = ::GetLastError();
    return dwError != 0 ? dwError : dwFallback;
}

bool IsRedirect(DWORD dwStatus)
{
    return dwStatus == 301 || dwStatus == 302 || dwStatus == 303 || dwStatus == 307 || dwStatus == 308;
}

bool SetDword(::HINTERNET h, DWORD dwOption, DWORD dwValue)
{
    return ::InternetSetOptionA(h, dwOption, &dwValue, sizeof dwValue) != FALSE;
}

bool SetString(::HINTERNET h, DWORD dwOption, const std::string& strValue)
{
    return ::InternetSetOptionA(h, dwOption, const_cast<char*>(strValue.c_str()),
                                static_cast<DWORD>(strValue.size() + 1)) != FALSE;
}

// The request's own limits, the run's proxy credentials (WinINet answers a proxy's 407
// with them), and how it treats certificates: every fault reported at once with the
// security flags telling which (so that the most telling one is named), revocation not
// checked, as the Linux build checks none.
DWORD SetUpRequest(::HINTERNET hRequest, const CSession& session, bool bSecure)
{
    const CTimeouts& timeouts = session.m_timeouts;
    bool bSet = SetDword(hRequest, INTERNET_OPTION_CONNECT_TIMEOUT, static_cast<DWORD>(timeouts.nConnectMs)) &&
                SetDword(hRequest, INTERNET_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(timeouts.nStallMs)) &&
                SetDword(hRequest, INTERNET_OPTION_SEND_TIMEOUT, static_cast<DWORD>(timeouts.nStallMs));
    if (bSet && !session.m_proxy.strUser.empty()) {
        bSet = SetString(hRequest, INTERNET_OPTION_PROXY_USERNAME, session.m_proxy.strUser) &&
               SetString(hRequest, INTERNET_OPTION_PROXY_PASSWORD, session.m_proxy.strPassword);
    }
    if (!bSet)
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    if (bSecure) {
        SetDword(hRequest, INTERNET_OPTION_ERROR_MASK, INTERNET_ERROR_MASK_COMBINED_SEC_CERT);
        DWORD dwSecurity = 0;
        DWORD dwLength = sizeof dwSecurity;
        if (::InternetQueryOptionA(hRequest, INTERNET_OPTION_SECURITY_FLAGS, &dwSecurity, &dwLength))
            SetDword(hRequest, INTERNET_OPTION_SECURITY_FLAGS, dwSecurity | SECURITY_FLAG_IGNORE_REVOCATION);
    }
    return 0;
}

// A page asks for compression where WinINet decodes it; where it refuses, the page asks
// for none (a server that compresses unasked then gives bytes the reader cannot read).
// A download asks for the bytes as they are: a range counts the file's own bytes.
std::string EncodingHeader(::HINTERNET hRequest, bool bPage)
{
    if (!bPage)
        return "Accept-Encoding: identity\r\n";
    BOOL bDecode = TRUE;
    if (::InternetSetOptionA(hRequest, INTERNET_OPTION_HTTP_DECODING, &bDecode, sizeof bDecode))
        return "Accept-Encoding: gzip, deflate\r\n";
    return {};
}

DWORD QueryString(CRequest& request, DWORD dwInfoLevel, DWORD dwIndex, std::string& strValue, DWORD* pdwNext)
{
    return request.Run([&](::HINTERNET hRequest) -> DWORD {
        std::vector<char> value(256);
        for (;;) {
            DWORD dwLength = static_cast<DWORD>(value.size());
            DWORD dwAt = dwIndex;
            if (::HttpQueryInfoA(hRequest, dwInfoLevel, value.data(), &dwLength, &dwAt)) {
                strValue.assign(value.data(), dwLength);
                if (pdwNext != nullptr)
                    *pdwNext = dwAt;
                return 0;
            }
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                return LastErrorOr(ERROR_HTTP_HEADER_NOT_FOUND);
            value.assign(dwLength + 1, '\0');
        }
    });
}

DWORD QueryStatus(CRequest& request, DWORD& dwStatus)
{
    dwStatus = 0;
    return request.Run([&](::HINTERNET hRequest) -> DWORD {
        DWORD dwLength = sizeof dwStatus;
        return ::HttpQueryInfoA(hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus, &dwLength,
                                nullptr)
            ? 0
            : LastErrorOr(ERROR_HTTP_HEADER_NOT_FOUND);
    });
}

// Wine's WinINet reports a head that did not come in time as a connection that ended
// (12030): one that ended only once the stall limit had passed was the limit.
DWORD StallOrError(DWORD dwError, Clock::duration waited, const CTimeouts& timeouts)
{
    const bool bStalled = waited >= std::chrono::milliseconds(timeouts.nStallMs);
    return dwError == ERROR_INTERNET_CONNECTION_ABORTED && bStalled ? static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)
                                                                    : dwError;
}

// The run's own header lines, and the cookies for this hop: the user's and those set
// during the request's redirects.
std::string OptionHeaders(const CSession& session, const CUrlParts& parts, const CCookieJar& cookies)
{
    std::string headers;
    for (const std::string& line : session.m_options.headers)
        headers += line + "\r\n";
    const std::string cookie =
        cookies.HeaderFor(parts.IsSecure(), parts.Host(), parts.Path(), Now());
    if (!cookie.empty())
        headers += "Cookie: " + cookie + "\r\n";
    return headers;
}

// The proxy a request goes through, as WinINet chose it when the request was opened.
std::optional<CProxyAddress> ProxyOfRequest(const CSession& session, ::HINTERNET hRequest, bool bSecure)
{
    if (session.m_proxy.dwAccessType == INTERNET_OPEN_TYPE_PROXY)
        return session.m_proxy.address;
    DWORD dwRequestFlags = 0;
    DWORD dwLength = sizeof dwRequestFlags;
    if (session.m_systemProxies.empty() ||
        !::InternetQueryOptionA(hRequest, INTERNET_OPTION_REQUEST_FLAGS, &dwRequestFlags, &dwLength) ||
        !(dwRequestFlags & INTERNET_REQFLAG_VIA_PROXY))
        return std::nullopt;
    return ProxyOfList(session.m_systemProxies, bSecure ? "https" : "http");
}

// A failure before any answer, as the proxy's when the hop went through one: it refused,
// its name did not resolve (WinINet looks up no other name then), or it said nothing.
DWORD ProxyFailureOf(CSession& session, const CRequest& request, DWORD dwError)
{
    using Kind = ProxyFault::Kind;
    if (!request.m_proxy)
        return dwError;
    Kind kind = Kind::None;
    if (dwError == ERROR_INTERNET_CANNOT_CONNECT)
        kind = Kind::Unreachable;
    else if (dwError == ERROR_INTERNET_NAME_NOT_RESOLVED)
        kind = Kind::NameNotResolved;
    else if (dwError == ERROR_INTERNET_TIMEOUT)
        kind = Kind::Silent;
    if (kind == Kind::None)
        return dwError;
    session.m_lastProxyFault.kind = kind;
    session.m_lastProxyFault.strHost = request.m_proxy->strHost;
    session.m_lastProxyFault.nPort = request.m_proxy->nPort;
    return kind == Kind::Silent ? dwError : static_cast<DWORD>(ERROR_INTERNET_PROXY_SERVER_UNREACHABLE);
}

// One hop: the connection and request handles for the URL's parts, sent with its headers.
DWORD SendHop(CSession& session, CRequest& request, const CUrlParts& parts, const std::string& strHeaders,
              const CCookieJar& cookies, DWORD dwFlags)
{
    const ::HINTERNET hConnect =
        ::InternetConnectA(session.Internet(), parts.Host(), parts.Port(), *parts.UserName() ? parts.UserName() : nullptr,
                           *parts.Password() ? parts.Password() : nullptr, INTERNET_SERVICE_HTTP, 0, kOpenContext);
    if (hConnect == nullptr)
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    DWORD dwRequestFlags = (dwFlags & ~kTransferFlags) | kHttpFlags | (parts.IsSecure() ? INTERNET_FLAG_SECURE : 0);
    if (request.m_bPage)
        dwRequestFlags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE; // always the server's page
    static const char* kAcceptAll[] = {"*/*", nullptr};
    const std::string target = parts.Target();
    const ::HINTERNET hRequest = ::HttpOpenRequestA(hConnect, "GET", target.c_str(), nullptr, nullptr,
                                                    request.m_bPage ? kAcceptAll : nullptr, dwRequestFlags,
                                                    kOpenContext);
    request.Adopt(hConnect, hRequest);
    if (hRequest == nullptr)
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);

    std::string headers;
    DWORD dwError = request.Run([&](::HINTERNET h) -> DWORD {
        if (const DWORD dwSetUp = SetUpRequest(h, session, parts.IsSecure()))
            return dwSetUp;
        headers = EncodingHeader(h, request.m_bPage) + strHeaders + OptionHeaders(session, parts, cookies);
        request.m_proxy = ProxyOfRequest(session, h, parts.IsSecure());
        return 0;
    });
    if (dwError != 0)
        return dwError;
    const Clock::time_point sent = Clock::now();
    dwError = request.RunBounded([headers](::HINTERNET h) -> DWORD {
        if (::HttpSendRequestA(h, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0))
            return 0;
        return CertificateFault(h, InternetErrorOf(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR)));
    }, session);
    return ProxyFailureOf(session, request, StallOrError(dwError, Clock::now() - sent, session.m_timeouts));
}

// The cookies an answer sets, for the hops after it.
void TakeCookies(CRequest& request, const CUrlParts& parts, CCookieJar& cookies)
{
    const std::int64_t nNow = Now();
    std::string value;
    for (DWORD dwIndex = 0, dwNext = 0; QueryString(request, HTTP_QUERY_SET_COOKIE, dwIndex, value, &dwNext) == 0;
         dwIndex = dwNext) {
        if (std::optional<CCookie> cookie = CCookieJar::FromSetCookie(value, parts.Host(), parts.Path(), nNow))
            cookies.Set(std::move(*cookie), nNow);
        if (dwNext <= dwIndex)
            break;
    }
}

// An https answer through a proxy that came before any secure channel: the proxy's own
// answer to the tunnel's CONNECT, which WinINet hands on as the request's.
bool IsTunnelRefusal(CRequest& request, const CUrlParts& parts, DWORD dwStatus)
{
    if (!parts.IsSecure() || !request.m_proxy || (dwStatus >= 200 && dwStatus < 300))
        return false;
    DWORD dwSecurity = 0;
    const DWORD dwError = request.Run([&dwSecurity](::HINTERNET h) -> DWORD {
        DWORD dwLength = sizeof dwSecurity;
        return ::InternetQueryOptionA(h, INTERNET_OPTION_SECURITY_FLAGS, &dwSecurity, &dwLength) ? 0 : 1;
    });
    return dwError == 0 && (dwSecurity & SECURITY_FLAG_SECURE) == 0;
}

// A URL that is not http or https, as WinINet opens it (ftp; the rest fails there).
DWORD OpenOther(CSession& session, CRequest& request, const std::string& strUrl, const CString& strHeaders,
                DWORD dwFlags)
{
    const LPCSTR pszHeaders = strHeaders.IsEmpty() ? nullptr : strHeaders.GetString();
    const ::HINTERNET hRequest = ::InternetOpenUrlA(session.Internet(), strUrl.c_str(), pszHeaders,
                                                    static_cast<DWORD>(strHeaders.GetLength()), dwFlags, kOpenContext);
    request.Adopt(nullptr, hRequest);
    return hRequest != nullptr ? 0 : InternetErrorOf(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR));
}

} // namespace

DWORD OpenRequest(CSession& session, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
                  std::unique_ptr<CRequest>& pRequest)
{
    const bool bPage = (dwFlags & INTERNET_FLAG_TRANSFER_BINARY) == 0;
    pRequest = std::make_unique<CRequest>(bPage);
    CRequest& request = *pRequest;
    session.m_lastProxyFault = ProxyFault();
    if (bPage)
        request.StartClock(Clock::now() + std::chrono::milliseconds(session.m_timeouts.nTotalMs));

    std::string url;
    if (const DWORD dwError = UrlWithAsciiHost(strUrl.Str(), url))
        return dwError;
    auto pParts = std::make_unique<CUrlParts>();
    if (!pParts->Crack(url.c_str()) || !pParts->IsHttp())
        return OpenOther(session, request, url, strHeaders, dwFlags);

    // The user's cookies, and those that servers set during this request's redirects.
    CCookieJar cookies = session.m_options.pCookies ? *session.m_options.pCookies : CCookieJar();
    for (unsigned nHop = 0;; ++nHop) {
        if (const DWORD dwError = SendHop(session, request, *pParts, strHeaders.Str(), cookies, dwFlags))
            return dwError;
        DWORD dwStatus = 0;
        std::string location;
        if (QueryStatus(request, dwStatus) == 0 && IsTunnelRefusal(request, *pParts, dwStatus)) {
            session.m_lastProxyFault.kind = ProxyFault::Kind::Status;
            session.m_lastProxyFault.strHost = request.m_proxy->strHost;
            session.m_lastProxyFault.nPort = request.m_proxy->nPort;
            session.m_lastProxyFault.dwStatus = dwStatus;
            return ERROR_INTERNET_CANNOT_CONNECT;
        }
        if (QueryStatus(request, dwStatus) != 0 || !IsRedirect(dwStatus) ||
            QueryString(request, HTTP_QUERY_LOCATION, 0, location, nullptr) != 0)
            return 0; // the answer, whatever it is, is the caller's
        TakeCookies(request, *pParts, cookies);
        std::string next;
        if (nHop == kMaxRedirects || !ResolveLocation(url, location, next))
            return ERROR_HTTP_REDIRECT_FAILED;
        if (const DWORD dwError = UrlWithAsciiHost(next, url))
            return dwError;
        pParts = std::make_unique<CUrlParts>();
        if (!pParts->Crack(url.c_str()) || !pParts->IsHttp())
            return ERROR_HTTP_REDIRECT_FAILED;
    }
}

DWORD ReadRequest(CRequest& request, void* pBuffer, DWORD dwSize, DWORD* pdwRead)
{
    *pdwRead = 0;
    const DWORD dwError = request.Run([&](::HINTERNET hRequest) -> DWORD {
        DWORD dwWanted = dwSize;
        if (request.m_bPage) {
            // Sync InternetReadFile waits for a full buffer: a page takes what is there
            // (0: the end, or a read that waits for the end).
            DWORD dwAvailable = 0;
            if (!::InternetQueryDataAvailable(hRequest, &dwAvailable, 0, 0))
                return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
            if (dwAvailable > 0 && dwAvailable < dwSize)
                dwWanted = dwAvailable;
        }
        return ::InternetReadFile(hRequest, pBuffer, dwWanted, pdwRead) ? 0 : LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    });
    if (dwError != 0)
        *pdwRead = 0;
    return InternetErrorOf(dwError);
}

} // namespace afxnet::wininet
