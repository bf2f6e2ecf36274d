/*
 * Prepares URLs for WinINet requests: splits them into parts, rewrites a non-ASCII host in its
 * IDNA form and resolves a redirect's Location against its base. The host rewrite finds the host's
 * span in the text, widens it through UTF-8 to UTF-16, converts it and splices the result back,
 * leaving the rest of the URL untouched. Failures are reported through return values. The one
 * piece of shared state is the address of the conversion function, which is looked up once.
 */
#include "WinInetUrl.h"

#include <string_view>

#include "framework/CodePage.h"

namespace afxnet::wininet {

namespace {

constexpr DWORD kUrlBufferLength = INTERNET_MAX_URL_LENGTH; // 2084

// IdnToAscii: kernel32 from Windows Vista on, normaliz.dll where Windows XP has it (the
// IDN download, Internet Explorer 7); looked up at run time, as Windows XP's kernel32
// does not export it.
using IdnToAsciiFunction = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

IdnToAsciiFunction FindIdnToAscii()
{
    // The static's initialiser runs once, even with several threads calling, and a failed lookup
    // is remembered as null too.
    static const IdnToAsciiFunction pFunction = [] {
        FARPROC pFound = nullptr;
        if (const HMODULE hKernel = ::GetModuleHandleA("kernel32.dll"))
            pFound = ::GetProcAddress(hKernel, "IdnToAscii");
        if (pFound == nullptr) {
            if (const HMODULE hNormaliz = ::LoadLibraryA("normaliz.dll"))
                pFound = ::GetProcAddress(hNormaliz, "IdnToAscii"); // kept loaded for the process
        }
        return reinterpret_cast<IdnToAsciiFunction>(reinterpret_cast<void*>(pFound));
    }();
    return pFunction;
}

// Where the host sits in "scheme://[user[:password]@]host[:port]/...": [begin, end);
// begin == end when the URL has no authority.
std::pair<size_t, size_t> HostSpan(std::string_view url)
{
    const size_t nSchemeEnd = url.find("://");
    if (nSchemeEnd == std::string_view::npos)
        return {0, 0};
    const size_t nBegin = nSchemeEnd + 3;
    size_t nEnd = url.find_first_of("/?#", nBegin);
    if (nEnd == std::string_view::npos)
        nEnd = url.size();
    size_t nHost = nBegin;
    // The last '@' is the one that counts, so an '@' within the credentials does not cut the host
    // short.
    if (const size_t nAt = url.substr(nBegin, nEnd - nBegin).rfind('@'); nAt != std::string_view::npos)
        nHost = nBegin + nAt + 1;
    size_t nHostEnd = nEnd;
    // The colons inside a bracketed IPv6 address are no port separator, so such a span runs to the
    // end of the authority.
    if (nHost < nEnd && url[nHost] != '[') {
        if (const size_t nColon = url.substr(nHost, nEnd - nHost).find(':'); nColon != std::string_view::npos)
            nHostEnd = nHost + nColon;
    }
    return {nHost, nHostEnd};
}

bool HasHighByte(std::string_view text)
{
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison
        // without the cast.
        if (static_cast<unsigned char>(ch) >= 0x80)
            return true;
    }
    return false;
}

// The host's bytes in the code page in force as UTF-16, for IdnToAscii.
std::wstring WideHost(std::string_view host)
{
    const std::string utf8 = AfxToUtf8(CString(host));
    // The first call only measures. As the length is passed explicitly, no terminator is counted,
    // and a failure leaves an empty string, which the caller refuses.
    const int nWide = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(nWide > 0 ? nWide : 0), L'\0');
    if (nWide > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), nWide);
    return wide;
}

} // namespace

CUrlParts::CUrlParts()
    : m_host(kUrlBufferLength), m_user(kUrlBufferLength), m_password(kUrlBufferLength), m_path(kUrlBufferLength),
      m_extra(kUrlBufferLength)
{
    // WinINet copies each part into the buffer named here. The lengths are capacities going in and
    // actual lengths coming out, so an object is meant for one Crack. The pointers stay good
    // because the vectors are never resized and the class cannot be copied.
    m_components.dwStructSize = sizeof m_components;
    m_components.lpszHostName = m_host.data();
    m_components.dwHostNameLength = kUrlBufferLength;
    m_components.lpszUserName = m_user.data();
    m_components.dwUserNameLength = kUrlBufferLength;
    m_components.lpszPassword = m_password.data();
    m_components.dwPasswordLength = kUrlBufferLength;
    m_components.lpszUrlPath = m_path.data();
    m_components.dwUrlPathLength = kUrlBufferLength;
    m_components.lpszExtraInfo = m_extra.data();
    m_components.dwExtraInfoLength = kUrlBufferLength;
}

bool CUrlParts::Crack(const char* pszUrl)
{
    return ::InternetCrackUrlA(pszUrl, 0, 0, &m_components) != FALSE;
}

std::string CUrlParts::Target() const
{
    // A request line cannot have an empty target, so a URL with neither path nor query asks for
    // "/".
    const std::string target = std::string(m_path.data()) + m_extra.data();
    return target.empty() ? "/" : target;
}

DWORD UrlWithAsciiHost(const std::string& strUrl, std::string& strOut)
{
    // Set before any check, so that the caller finds the original URL here even when an error is
    // returned.
    strOut = strUrl;
    // A URL without an authority gives an empty span, which has no high byte and so passes
    // unchanged.
    const auto [nBegin, nEnd] = HostSpan(strUrl);
    const std::string_view host = std::string_view(strUrl).substr(nBegin, nEnd - nBegin);
    if (!HasHighByte(host))
        return 0;
    const IdnToAsciiFunction pIdnToAscii = FindIdnToAscii();
    const std::wstring wide = WideHost(host);
    if (pIdnToAscii == nullptr || wide.empty())
        return ERROR_INTERNET_INVALID_URL;
    wchar_t ascii[256]; // a DNS name is at most 255 characters
    const int nAscii = pIdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), ascii, 256);
    if (nAscii <= 0)
        return ERROR_INTERNET_INVALID_URL;
    std::string asciiHost;
    // The input length excluded a terminator, so the output has none to rely on; the returned
    // count bounds the loop.
    for (int i = 0; i < nAscii && ascii[i] != L'\0'; ++i) {
        if (ascii[i] >= 0x80)
            return ERROR_INTERNET_INVALID_URL;
        asciiHost += static_cast<char>(ascii[i]);
    }
    strOut = strUrl.substr(0, nBegin) + asciiHost + strUrl.substr(nEnd);
    return 0;
}

bool ResolveLocation(const std::string& strBase, const std::string& strLocation, std::string& strOut)
{
    std::vector<char> combined(kUrlBufferLength);
    DWORD dwLength = kUrlBufferLength;
    // As a browser resolves it: dot segments go, the query and fragment stay as written.
    const DWORD dwFlags = ICU_BROWSER_MODE;
    if (!::InternetCombineUrlA(strBase.c_str(), strLocation.c_str(), combined.data(), &dwLength, dwFlags)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        // After a failure for lack of room, dwLength holds the size required; one more leaves
        // space for the terminator in any case.
        combined.assign(dwLength + 1, '\0');
        dwLength = static_cast<DWORD>(combined.size());
        if (!::InternetCombineUrlA(strBase.c_str(), strLocation.c_str(), combined.data(), &dwLength, dwFlags))
            return false;
    }
    // On success dwLength counts the characters without the terminator, so exactly the URL is
    // taken.
    strOut.assign(combined.data(), dwLength);
    return true;
}

} // namespace afxnet::wininet
