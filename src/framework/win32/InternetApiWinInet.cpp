// The internet layer on WinINet, with the calls and arguments the page reader relies on.
#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

#include "framework/InternetApi.h"
#include "framework/InternetErrorTexts.h"
#include "framework/NetOptions.h"
#include "framework/Threads.h"

// After the framework's header, whose names WinINet's macros would otherwise replace.
#include <shlwapi.h>
#include <wininet.h>

namespace afxnet {

namespace {

constexpr DWORD kUrlBufferLength = INTERNET_MAX_URL_LENGTH; // 2084
constexpr DWORD kOpenContext = 1;
constexpr DWORD kMaxResponseText = 512;
constexpr DWORD kSystemDefaultLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT); // 0x0800

DWORD LastErrorOr(DWORD dwFallback)
{
    const DWORD dwError = ::GetLastError();
    return dwError != 0 ? dwError : dwFallback;
}

// Wine's WinINet hands on some socket errors as they are; WinINet's own numbers for them.
DWORD InternetErrorOf(DWORD dwError)
{
    switch (dwError) {
    case WSAETIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case WSAECONNRESET:
        return ERROR_INTERNET_CONNECTION_RESET;
    case WSAECONNABORTED:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
        return dwError;
    }
}

HINTERNET AsWinInet(afxnet::HINTERNET h)
{
    return static_cast<::HINTERNET>(h);
}

// A session's time-outs as set through SetTimeoutOption, kept here because a request
// takes them only from its own handle: Wine ignores those of a session. And for a
// request opened through its own connection, that connection, closed with it.
struct Handles {
    CCriticalSection lock;
    std::map<::HINTERNET, std::map<DWORD, DWORD>> timeouts; // session -> option -> ms
    std::map<::HINTERNET, ::HINTERNET> connectionOf;          // request -> connection
    std::map<::HINTERNET, CNetOptions> options;               // session -> what the run asks of its requests
};

Handles& TheHandles()
{
    static Handles handles;
    return handles;
}

std::map<DWORD, DWORD> TimeoutsOf(::HINTERNET hSession)
{
    Handles& handles = TheHandles();
    const std::lock_guard<CCriticalSection> guard(handles.lock);
    const auto it = handles.timeouts.find(hSession);
    return it == handles.timeouts.end() ? std::map<DWORD, DWORD>() : it->second;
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

// A URL's parts in buffers of their own; with bExtra its query and fragment apart from
// its path.
struct UrlParts {
    explicit UrlParts(bool bExtra)
        : host(kUrlBufferLength), path(kUrlBufferLength), extra(bExtra ? kUrlBufferLength : 1)
    {
        components.dwStructSize = sizeof components;
        components.lpszHostName = host.data();
        components.dwHostNameLength = kUrlBufferLength;
        components.lpszUrlPath = path.data();
        components.dwUrlPathLength = kUrlBufferLength;
        if (bExtra) {
            components.lpszExtraInfo = extra.data();
            components.dwExtraInfoLength = kUrlBufferLength;
        }
    }
    bool Crack(const char* pszUrl) { return ::InternetCrackUrlA(pszUrl, 0, 0, &components) != FALSE; }

    std::vector<char> host;
    std::vector<char> path;
    std::vector<char> extra;
    URL_COMPONENTSA components{};
};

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
    AllowConnectionsPerServer();
    *phSession = ::InternetOpenA(pszAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (*phSession == nullptr)
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    Handles& handles = TheHandles();
    const std::lock_guard<CCriticalSection> guard(handles.lock);
    handles.options[*phSession] = options;
    return 0;
}

bool CrackUrl(const CString& strUrl, CrackedUrl& cracked)
{
    const std::vector<char> canonical = Canonicalise(strUrl);
    if (canonical.empty())
        return false;

    // No extra-info buffer is asked for, so a query or fragment stays in the path.
    UrlParts parts(false);
    if (!parts.Crack(canonical.data()))
        return false;
    cracked.scheme = SchemeOf(parts.components.nScheme);
    cracked.strHost = CString(parts.host.data(), static_cast<int>(parts.components.dwHostNameLength));
    cracked.strPath = CString(parts.path.data(), static_cast<int>(parts.components.dwUrlPathLength));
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

namespace {

// A download's request made step by step, so that its time-outs are on the request
// before it is sent: the connect limit, and the receive limit that bounds every wait
// for the server's next byte, head and body. 0 with *phRequest null: not an HTTP URL.
DWORD OpenDownload(::HINTERNET hSession, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
                   ::HINTERNET* phRequest)
{
    *phRequest = nullptr;
    UrlParts parts(true);
    if (!parts.Crack(strUrl.GetString())
        || (parts.components.nScheme != INTERNET_SCHEME_HTTP && parts.components.nScheme != INTERNET_SCHEME_HTTPS))
        return 0;
    const ::HINTERNET hConnect = ::InternetConnectA(hSession, parts.host.data(), parts.components.nPort, nullptr,
                                                    nullptr, INTERNET_SERVICE_HTTP, 0, kOpenContext);
    if (hConnect == nullptr)
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    const std::string target = std::string(parts.path.data()) + parts.extra.data();
    const bool bSecure = parts.components.nScheme == INTERNET_SCHEME_HTTPS;
    const DWORD dwRequestFlags = dwFlags | (bSecure ? INTERNET_FLAG_SECURE : 0);
    const ::HINTERNET hRequest = ::HttpOpenRequestA(hConnect, "GET", target.empty() ? "/" : target.c_str(), nullptr,
                                                    nullptr, nullptr, dwRequestFlags, kOpenContext);
    DWORD dwError = hRequest == nullptr ? LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR) : 0;
    for (auto [dwOption, dwValue] : TimeoutsOf(hSession)) {
        if (dwError == 0 && !::InternetSetOptionA(hRequest, dwOption, &dwValue, sizeof dwValue))
            dwError = LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    }
    if (dwError == 0
        && !::HttpSendRequestA(hRequest, strHeaders.IsEmpty() ? nullptr : strHeaders.GetString(),
                               static_cast<DWORD>(strHeaders.GetLength()), nullptr, 0))
        dwError = LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    if (dwError != 0) {
        if (hRequest != nullptr)
            ::InternetCloseHandle(hRequest);
        ::InternetCloseHandle(hConnect);
        return dwError;
    }
    Handles& handles = TheHandles();
    const std::lock_guard<CCriticalSection> guard(handles.lock);
    handles.connectionOf[hRequest] = hConnect;
    *phRequest = hRequest;
    return 0;
}

} // namespace

DWORD OpenUrl(HINTERNET hSession, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
              HINTERNET* phRequest)
{
    if ((dwFlags & INTERNET_FLAG_TRANSFER_BINARY) != 0) {
        ::HINTERNET hRequest = nullptr;
        const DWORD dwError = InternetErrorOf(OpenDownload(AsWinInet(hSession), strUrl, strHeaders, dwFlags, &hRequest));
        *phRequest = hRequest;
        if (dwError != 0 || hRequest != nullptr)
            return dwError;
    }
    // A page adds no headers: no headers argument at all, as ever.
    const LPCSTR pszHeaders = strHeaders.IsEmpty() ? nullptr : strHeaders.GetString();
    const DWORD dwHeadersLength = strHeaders.IsEmpty() ? 0 : static_cast<DWORD>(strHeaders.GetLength());
    *phRequest = ::InternetOpenUrlA(AsWinInet(hSession), strUrl.GetString(), pszHeaders, dwHeadersLength, dwFlags,
                                    kOpenContext);
    return *phRequest != nullptr ? 0 : LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
}

HandleKind QueryHandleKind(HINTERNET hRequest)
{
    DWORD dwType = 0;
    DWORD dwLength = sizeof dwType;
    if (!::InternetQueryOptionA(AsWinInet(hRequest), INTERNET_OPTION_HANDLE_TYPE, &dwType, &dwLength))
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
    if (!::InternetReadFile(AsWinInet(hRequest), pBuffer, dwSize, pdwRead))
        return InternetErrorOf(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR));
    return 0;
}

void CloseNetHandle(HINTERNET hInternet) noexcept
{
    ::HINTERNET hConnect = nullptr;
    {
        Handles& handles = TheHandles();
        const std::lock_guard<CCriticalSection> guard(handles.lock);
        handles.timeouts.erase(AsWinInet(hInternet));
        handles.options.erase(AsWinInet(hInternet));
        if (const auto it = handles.connectionOf.find(AsWinInet(hInternet)); it != handles.connectionOf.end()) {
            hConnect = it->second;
            handles.connectionOf.erase(it);
        }
    }
    ::InternetCloseHandle(AsWinInet(hInternet));
    if (hConnect != nullptr)
        ::InternetCloseHandle(hConnect);
}

DWORD QueryStatusCode(HINTERNET hRequest, DWORD* pdwStatus)
{
    *pdwStatus = 0;
    DWORD dwLength = sizeof *pdwStatus;
    if (!::HttpQueryInfoA(AsWinInet(hRequest), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, pdwStatus, &dwLength,
                          nullptr))
        return LastErrorOr(ERROR_HTTP_HEADER_NOT_FOUND);
    return 0;
}

DWORD QueryHeader(HINTERNET hRequest, DWORD dwInfoLevel, CString& strValue)
{
    strValue.Empty();
    std::vector<char> value(256);
    for (;;) {
        DWORD dwLength = static_cast<DWORD>(value.size());
        if (::HttpQueryInfoA(AsWinInet(hRequest), dwInfoLevel, value.data(), &dwLength, nullptr)) {
            strValue = CString(value.data(), static_cast<int>(dwLength));
            return 0;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return LastErrorOr(ERROR_HTTP_HEADER_NOT_FOUND);
        value.assign(dwLength + 1, '\0'); // dwLength: the bytes needed
    }
}

DWORD SetTimeoutOption(HINTERNET hSession, DWORD dwOption, DWORD dwMilliseconds)
{
    DWORD dwValue = dwMilliseconds;
    if (!::InternetSetOptionA(AsWinInet(hSession), dwOption, &dwValue, sizeof dwValue))
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    Handles& handles = TheHandles();
    const std::lock_guard<CCriticalSection> guard(handles.lock);
    handles.timeouts[AsWinInet(hSession)][dwOption] = dwMilliseconds;
    if (dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT)
        handles.timeouts[AsWinInet(hSession)][INTERNET_OPTION_SEND_TIMEOUT] = dwMilliseconds;
    return 0;
}

bool ReportsCutBodies() noexcept
{
    return false;
}

bool AbortSession(HINTERNET hSession) noexcept
{
    // Closing the session ends whatever its requests wait for; WinINet has no other way.
    ::InternetCloseHandle(AsWinInet(hSession));
    return true;
}

ProxyFault QueryProxyFault(HINTERNET)
{
    return {}; // this backend does not tell a proxy's failures apart yet
}

CString QueryProxy(HINTERNET)
{
    return {};
}

BOOL GetErrorText(DWORD dwError, CString& strText)
{
    strText.Empty();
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
