// The internet layer on WinINet. Sessions and requests are this backend's own handles
// (WinInetHandles.h) around WinINet's; one job a file besides:
//   WinInetOpen             a request made step by step, its redirects, its reads
//   WinInetUrl              URL parts, a Location resolved, a host in its IDNA form
//   WinInetRedirectCookies  the cookies set during one request's redirects
//   WinInetErrors           WinINet's failures in the framework's numbers
#include <windows.h>

#include <memory>
#include <vector>

#include "WinInetErrors.h"
#include "WinInetHandles.h"
#include "WinInetOpen.h"
#include "framework/InternetApi.h"
#include "framework/InternetErrorTexts.h"
#include "framework/NetOptions.h"

// After the framework's header, whose names WinINet's macros would otherwise replace.
#include <shlwapi.h>
#include <wininet.h>

namespace afxnet {

using namespace wininet;

namespace {

constexpr DWORD kUrlBufferLength = INTERNET_MAX_URL_LENGTH; // 2084
constexpr DWORD kMaxResponseText = 512;
constexpr DWORD kSystemDefaultLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT); // 0x0800

DWORD LastErrorOr(DWORD dwFallback)
{
    const DWORD dwError = ::GetLastError();
    return dwError != 0 ? dwError : dwFallback;
}

// Browser-mode canonical form; empty when the URL cannot be canonicalised.
std::vector<char> Canonicalise(const CString& strUrl)
{
    std::vector<char> canonical(kUrlBufferLength);
    DWORD dwLength = kUrlBufferLength;
    if (::InternetCanonicalizeUrlA(strUrl.GetString(), canonical.data(), &dwLength, ICU_BROWSER_MODE))
        return canonical;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    canonical.assign(dwLength + 1, '\0');
    dwLength = static_cast<DWORD>(canonical.size());
    if (::InternetCanonicalizeUrlA(strUrl.GetString(), canonical.data(), &dwLength, ICU_BROWSER_MODE))
        return canonical;
    return {};
}

Scheme SchemeOf(INTERNET_SCHEME nScheme)
{
    switch (nScheme) {
    case INTERNET_SCHEME_HTTP:
        return Scheme::Http;
    case INTERNET_SCHEME_HTTPS:
        return Scheme::Https;
    case INTERNET_SCHEME_FTP:
        return Scheme::Ftp;
    case INTERNET_SCHEME_GOPHER:
        return Scheme::Gopher;
    case INTERNET_SCHEME_FILE:
        return Scheme::File;
    default:
        return Scheme::Unknown;
    }
}

// Looks dwError up in one message table; FALSE when the table has no text for it.
BOOL FormatFrom(DWORD dwSource, HMODULE hModule, DWORD dwError, CString& strText)
{
    LPSTR pBuffer = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | dwSource, hModule, dwError,
                                     kSystemDefaultLanguage, reinterpret_cast<LPSTR>(&pBuffer), 0, nullptr);
    if (n == 0 || pBuffer == nullptr)
        return FALSE;
    strText = CString(pBuffer, static_cast<int>(n));
    ::LocalFree(pBuffer);
    return TRUE;
}

// The server's last response text, for ERROR_INTERNET_EXTENDED_ERROR. FALSE when there
// is none or its length cannot be had.
BOOL LastResponseText(CString& strText)
{
    DWORD dwError = 0;
    DWORD dwLength = 0;
    if (::InternetGetLastResponseInfoA(&dwError, nullptr, &dwLength) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    std::vector<char> text(dwLength + 1, '\0');
    DWORD dwBufferLength = static_cast<DWORD>(text.size());
    if (!::InternetGetLastResponseInfoA(&dwError, text.data(), &dwBufferLength))
        return FALSE;
    const DWORD dwTextLength = static_cast<DWORD>(strnlen(text.data(), text.size()));
    // A text too long for the report buffer is not shown at all.
    if (dwTextLength > kMaxResponseText)
        strText.Empty();
    else
        strText = CString(text.data(), static_cast<int>(dwTextLength));
    return TRUE;
}

bool IsNamedAlike(DWORD dwError)
{
    switch (dwError) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case kOtherCertificateFault:
    case ERROR_INTERNET_PROXY_SERVER_UNREACHABLE:
        return true;
    default:
        return false;
    }
}

// WinINet gives a process two connections to a server (four to an HTTP/1.0 one) and
// queues the rest, which would hold back a file fetched over several connections: allow
// as many as a download opens to one host. The limits are the process's, set before its
// first session; a WinINet that refuses keeps its own, and downloads only wait longer.
void AllowConnectionsPerServer()
{
    static const bool bAllowed = [] {
        DWORD dwMost = 16;
        const BOOL bServer = ::InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &dwMost, sizeof dwMost);
        const BOOL bOldServer =
            ::InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &dwMost, sizeof dwMost);
        return bServer && bOldServer;
    }();
    (void)bAllowed;
}

} // namespace

DWORD OpenSession(LPCSTR pszAgent, const CNetOptions& options, HINTERNET* phSession)
{
    *phSession = nullptr;
    AllowConnectionsPerServer();
    CProxySetting proxy;
    if (!ProxySettingOf(options.strProxy, proxy))
        return ERROR_INTERNET_INVALID_URL; // the command line lets no such proxy through
    // The run's proxy bypasses nothing: its servers may well be on this machine.
    const bool bOwnProxy = proxy.dwAccessType == INTERNET_OPEN_TYPE_PROXY;
    const ::HINTERNET hInternet = ::InternetOpenA(pszAgent, proxy.dwAccessType,
                                                  bOwnProxy ? proxy.strProxy.c_str() : nullptr, bOwnProxy ? "" : nullptr, 0);
    if (hInternet == nullptr)
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    auto pSession = std::make_unique<CSession>(hInternet);
    pSession->m_timeouts = TimeoutsFromEnvironment();
    pSession->m_options = options;
    pSession->m_proxy = std::move(proxy);
    if (pSession->m_proxy.dwAccessType == INTERNET_OPEN_TYPE_PRECONFIG)
        pSession->m_systemProxies = SessionProxyList(hInternet);
    *phSession = pSession.release();
    return 0;
}

bool CrackUrl(const CString& strUrl, CrackedUrl& cracked)
{
    const std::vector<char> canonical = Canonicalise(strUrl);
    if (canonical.empty())
        return false;

    // The query and fragment stay in the path.
    std::vector<char> host(kUrlBufferLength);
    std::vector<char> path(kUrlBufferLength);
    URL_COMPONENTSA components{};
    components.dwStructSize = sizeof components;
    components.lpszHostName = host.data();
    components.dwHostNameLength = kUrlBufferLength;
    components.lpszUrlPath = path.data();
    components.dwUrlPathLength = kUrlBufferLength;
    if (!::InternetCrackUrlA(canonical.data(), 0, 0, &components))
        return false;
    cracked.scheme = SchemeOf(components.nScheme);
    cracked.strHost = CString(host.data(), static_cast<int>(components.dwHostNameLength));
    cracked.strPath = CString(path.data(), static_cast<int>(components.dwUrlPathLength));
    return true;
}

DWORD UnescapeFilePath(const CString& strPathPart, CString& strLocalPath)
{
    std::vector<char> path(strPathPart.GetString(), strPathPart.GetString() + strPathPart.GetLength() + 1);
    // A query or fragment keeps its escapes.
    const HRESULT hr = ::UrlUnescapeA(path.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE | URL_DONT_UNESCAPE_EXTRA_INFO);
    if (FAILED(hr))
        return static_cast<DWORD>(hr);
    strLocalPath = CString(path.data());
    return 0;
}

DWORD OpenUrl(HINTERNET hSession, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
              HINTERNET* phRequest)
{
    *phRequest = nullptr;
    CSession* pSession = AsSession(hSession);
    if (pSession == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    if (pSession->Internet() == nullptr)
        return ERROR_INTERNET_OPERATION_CANCELLED;
    std::unique_ptr<CRequest> pRequest;
    if (const DWORD dwError = OpenRequest(*pSession, strUrl, strHeaders, dwFlags, pRequest))
        return dwError;
    *phRequest = pRequest.release();
    return 0;
}

HandleKind QueryHandleKind(HINTERNET hRequest)
{
    CRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return HandleKind::Other;
    DWORD dwType = 0;
    const DWORD dwError = pRequest->Run([&dwType](::HINTERNET h) -> DWORD {
        DWORD dwLength = sizeof dwType;
        return ::InternetQueryOptionA(h, INTERNET_OPTION_HANDLE_TYPE, &dwType, &dwLength) ? 0 : 1;
    });
    if (dwError != 0)
        return HandleKind::Other;
    switch (dwType) {
    case INTERNET_HANDLE_TYPE_HTTP_REQUEST:
        return HandleKind::HttpRequest;
    case INTERNET_HANDLE_TYPE_FTP_FILE:
    case INTERNET_HANDLE_TYPE_FTP_FILE_HTML:
        return HandleKind::FtpFile;
    case INTERNET_HANDLE_TYPE_GOPHER_FILE:
    case INTERNET_HANDLE_TYPE_GOPHER_FILE_HTML:
        return HandleKind::GopherFile;
    default:
        return HandleKind::Other;
    }
}

DWORD ReadBody(HINTERNET hRequest, void* pBuffer, DWORD dwSize, DWORD* pdwRead)
{
    *pdwRead = 0;
    CRequest* pRequest = AsRequest(hRequest);
    return pRequest != nullptr ? ReadRequest(*pRequest, pBuffer, dwSize, pdwRead) : ERROR_INTERNET_INTERNAL_ERROR;
}

DWORD ReadBodyView(HINTERNET hRequest, DWORD dwMax, const char** ppData, DWORD* pdwRead)
{
    *ppData = nullptr;
    *pdwRead = 0;
    CRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    // WinINet copies into the caller's memory in any case: the request keeps that memory.
    if (pRequest->m_nViewSize < dwMax) {
        pRequest->m_pView = std::make_unique<char[]>(dwMax);
        pRequest->m_nViewSize = dwMax;
    }
    *ppData = pRequest->m_pView.get();
    return ReadRequest(*pRequest, pRequest->m_pView.get(), dwMax, pdwRead);
}

bool FinishBody(HINTERNET, DWORD) noexcept
{
    return false; // WinINet decides for itself what becomes of a connection left mid-body
}

void CloseNetHandle(HINTERNET hInternet) noexcept
{
    delete static_cast<CNetHandle*>(hInternet);
}

DWORD QueryStatusCode(HINTERNET hRequest, DWORD* pdwStatus)
{
    *pdwStatus = 0;
    CRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    return pRequest->Run([pdwStatus](::HINTERNET h) -> DWORD {
        DWORD dwLength = sizeof *pdwStatus;
        return ::HttpQueryInfoA(h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, pdwStatus, &dwLength, nullptr)
            ? 0
            : LastErrorOr(ERROR_HTTP_HEADER_NOT_FOUND);
    });
}

DWORD QueryHeader(HINTERNET hRequest, DWORD dwInfoLevel, CString& strValue)
{
    strValue.Empty();
    CRequest* pRequest = AsRequest(hRequest);
    if (pRequest == nullptr)
        return ERROR_INTERNET_INTERNAL_ERROR;
    return pRequest->Run([&](::HINTERNET h) -> DWORD {
        std::vector<char> value(256);
        for (;;) {
            DWORD dwLength = static_cast<DWORD>(value.size());
            if (::HttpQueryInfoA(h, dwInfoLevel, value.data(), &dwLength, nullptr)) {
                strValue = CString(value.data(), static_cast<int>(dwLength));
                return 0;
            }
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                return LastErrorOr(ERROR_HTTP_HEADER_NOT_FOUND);
            value.assign(dwLength + 1, '\0'); // dwLength: the bytes needed
        }
    });
}

DWORD SetTimeoutOption(HINTERNET hSession, DWORD dwOption, DWORD dwMilliseconds)
{
    CSession* pSession = AsSession(hSession);
    return pSession != nullptr ? SetTimeoutByOption(pSession->m_timeouts, dwOption, dwMilliseconds)
                               : ERROR_INTERNET_INTERNAL_ERROR;
}

bool ReportsCutBodies() noexcept
{
    return false;
}

bool AbortSession(HINTERNET hSession) noexcept
{
    if (CSession* pSession = AsSession(hSession))
        pSession->Abort();
    return false; // the session stays for its owner to close
}

ProxyFault QueryProxyFault(HINTERNET hSession)
{
    const CSession* pSession = AsSession(hSession);
    return pSession != nullptr ? pSession->m_lastProxyFault : ProxyFault();
}

CString QueryProxy(HINTERNET hRequest)
{
    const CRequest* pRequest = AsRequest(hRequest);
    return pRequest != nullptr && pRequest->m_proxy ? CString(pRequest->m_proxy->HostPort()) : CString();
}

BOOL GetErrorText(DWORD dwError, CString& strText)
{
    strText.Empty();
    // The failures that both builds name in the same words: a certificate's faults and
    // the proxy's. The rest in WinINet's and the system's.
    if (IsNamedAlike(dwError) && AfxGetOwnInternetErrorText(dwError, strText))
        return TRUE;
    BOOL bFound = FALSE;
    if (const HMODULE hWinInet = ::LoadLibraryExA("WININET.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        bFound = FormatFrom(FORMAT_MESSAGE_FROM_HMODULE, hWinInet, dwError, strText);
        ::FreeLibrary(hWinInet);
    }
    if (!bFound)
        bFound = FormatFrom(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, dwError, strText);
    // Older Windows and Wine lack texts for some numbers, the certificate faults among them.
    if (!bFound)
        bFound = AfxGetOwnInternetErrorText(dwError, strText);
    if (bFound && dwError == ERROR_INTERNET_EXTENDED_ERROR) {
        CString strResponse;
        if (LastResponseText(strResponse))
            strText = strResponse;
    }
    return bFound;
}

} // namespace afxnet
