/*
 * Translates between a run's proxy setting and WinINet's view of it, in both directions. Going in,
 * a proxy URL becomes an access type, a "host:port" string and unescaped credentials; coming back,
 * a session's proxy list is read and searched for the entry of one scheme. Both paths end in the
 * same address parser, whose caller supplies the default port because the two sources differ in
 * it. No state is kept between calls.
 */
#include "WinInetProxy.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "WinInetUrl.h"
#include "framework/AsciiText.h"

// After the framework's headers, whose names the SDK's macros would otherwise replace.
#include <shlwapi.h>

namespace afxnet::wininet {

namespace {

constexpr unsigned kDefaultProxyPort = 1080; // libcurl's, so that both builds name the same
constexpr unsigned kWinInetProxyPort = 80;   // WinINet's for a listed proxy without one

// Unescaping in place works because the result is never longer than the input: "p%40ss" becomes
// "p@ss" in the same buffer. If the call fails, the text is returned as it was written.
std::string Unescaped(const char* pszPart)
{
    std::vector<char> part(pszPart, pszPart + std::char_traits<char>::length(pszPart) + 1);
    if (FAILED(::UrlUnescapeA(part.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE)))
        return pszPart;
    return part.data();
}

// "host", "host:port", "[v6]:port", optionally after "scheme://".
std::optional<CProxyAddress> AddressOf(std::string_view entry, unsigned nDefaultPort)
{
    if (const size_t nScheme = entry.find("://"); nScheme != std::string_view::npos)
        entry.remove_prefix(nScheme + 3);
    entry = entry.substr(0, entry.find('/'));
    CProxyAddress address;
    address.nPort = nDefaultPort;
    const size_t nColon = entry.rfind(':');
    const size_t nBracket = entry.rfind(']');
    // A colon starts a port only when it stands after the last bracket: "[::1]:3128" splits into
    // "[::1]" and 3128, while "[::1]" keeps the default port.
    if (nColon != std::string_view::npos && (nBracket == std::string_view::npos || nColon > nBracket)) {
        const std::string_view port = entry.substr(nColon + 1);
        // from_chars leaves nPort alone when it finds no number, so "host:" still gets the
        // default.
        std::from_chars(port.data(), port.data() + port.size(), address.nPort);
        entry = entry.substr(0, nColon);
    }
    address.strHost = entry;
    if (address.strHost.empty())
        return std::nullopt;
    return address;
}

} // namespace

bool ProxySettingOf(const std::optional<std::string>& proxy, CProxySetting& setting)
{
    setting = CProxySetting();
    if (!proxy)
        return true;
    if (proxy->empty()) {
        setting.dwAccessType = INTERNET_OPEN_TYPE_DIRECT;
        return true;
    }
    const std::string url = proxy->find("://") == std::string::npos ? "http://" + *proxy : *proxy;
    CUrlParts parts;
    if (!parts.Crack(url.c_str()) || *parts.Host() == '\0')
        return false;
    // The URL's own port, or libcurl's default: WinINet would put in the scheme's.
    const std::string_view authority = std::string_view(url).substr(url.find("://") + 3);
    const std::string_view hostPort = authority.substr(0, authority.find('/'));
    // Without an '@', rfind gives npos and npos + 1 wraps to 0, so the whole text is kept;
    // "u:p@host:3128" gives "host:3128".
    const std::string_view afterCredentials = hostPort.substr(hostPort.rfind('@') + 1);
    const std::optional<CProxyAddress> address = AddressOf(afterCredentials, kDefaultProxyPort);
    if (!address)
        return false;
    setting.dwAccessType = INTERNET_OPEN_TYPE_PROXY;
    setting.address = address;
    setting.strProxy = address->HostPort();
    setting.strUser = Unescaped(parts.UserName());
    setting.strPassword = Unescaped(parts.Password());
    return true;
}

std::string SessionProxyList(::HINTERNET hInternet)
{
    DWORD dwLength = 0;
    // The first call has no buffer and is expected to fail, telling the size needed; any other
    // outcome counts as no list.
    if (::InternetQueryOptionA(hInternet, INTERNET_OPTION_PROXY, nullptr, &dwLength) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwLength < sizeof(INTERNET_PROXY_INFO))
        return {};
    // The size covers the structure and the strings its pointers refer to, so the list must be
    // copied out before this buffer goes.
    std::vector<char> buffer(dwLength);
    if (!::InternetQueryOptionA(hInternet, INTERNET_OPTION_PROXY, buffer.data(), &dwLength))
        return {};
    const auto* pInfo = reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer.data());
    if (pInfo->dwAccessType != INTERNET_OPEN_TYPE_PROXY || pInfo->lpszProxy == nullptr)
        return {};
    return reinterpret_cast<const char*>(pInfo->lpszProxy);
}

std::optional<CProxyAddress> ProxyOfList(std::string_view list, std::string_view scheme)
{
    // The first entry without '=' is only remembered, since an entry for the scheme wins wherever
    // it stands: "a:8080 https=b:8443" gives b:8443 for https and a:8080 for http.
    std::optional<CProxyAddress> general;
    while (!list.empty()) {
        const size_t nEnd = list.find_first_of("; ");
        const std::string_view entry = list.substr(0, nEnd);
        list.remove_prefix(nEnd == std::string_view::npos ? list.size() : nEnd + 1);
        const size_t nEquals = entry.find('=');
        if (nEquals == std::string_view::npos) {
            if (!general)
                general = AddressOf(entry, kWinInetProxyPort);
        } else if (EqualsNoCase(entry.substr(0, nEquals), scheme)) {
            return AddressOf(entry.substr(nEquals + 1), kWinInetProxyPort);
        }
    }
    return general;
}

} // namespace afxnet::wininet
