// The internet layer on WinINet, with the calls and arguments the page reader relies on.
#include <windows.h>

#include <vector>

#include "framework/InternetApi.h"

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

HINTERNET AsWinInet(afxnet::HINTERNET h)
{
    return static_cast<::HINTERNET>(h);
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

} // namespace

DWORD OpenSession(LPCSTR pszAgent, HINTERNET* phSession)
{
    *phSession = ::InternetOpenA(pszAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    return *phSession != nullptr ? 0 : LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
}

bool CrackUrl(const CString& strUrl, CrackedUrl& cracked)
{
    const std::vector<char> canonical = Canonicalise(strUrl);
    if (canonical.empty())
        return false;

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
    // No extra-info buffer is asked for, so a query or fragment stays in the path.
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
        return LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
    return 0;
}

void CloseNetHandle(HINTERNET hInternet) noexcept
{
    ::InternetCloseHandle(AsWinInet(hInternet));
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
    if (bFound && dwError == ERROR_INTERNET_EXTENDED_ERROR) {
        CString strResponse;
        if (LastResponseText(strResponse))
            strText = strResponse;
    }
    return bFound;
}

} // namespace afxnet
