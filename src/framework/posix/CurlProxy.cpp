/*
 * Finds the proxy a request goes through and decides from it whether a failure was the proxy's. An
 * explicit proxy is parsed as it stands; otherwise the URL's scheme and host pick one from the
 * environment, unless the no_proxy list exempts the host. ProxyFaultOf joins that address with
 * libcurl's account of the transfer, so the request's easy handle must still hold it, and
 * ErrorOfProxyFault turns the outcome into an error number. Nothing is cached: a lookup that falls
 * back on the environment reads it anew.
 */
#include "CurlProxy.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string_view>

#include "framework/AsciiText.h"
#include "framework/Exceptions.h"

namespace afxnet::curl {

namespace {

constexpr unsigned kDefaultProxyPort = 1080; // libcurl's, whatever the proxy's scheme

using CurlUrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part of a parsed URL; empty when it has none.
std::string UrlPart(CURLU* pUrl, CURLUPart part)
{
    char* psz = nullptr;
    const CURLUcode rc = curl_url_get(pUrl, part, &psz, 0);
    if (rc == CURLUE_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    std::string value = rc == CURLUE_OK && psz != nullptr ? psz : "";
    curl_free(psz);
    return value;
}

CurlUrlPtr ParseUrl(const std::string& strUrl, unsigned nFlags)
{
    // A null result means that the URL does not parse, which callers treat as having no proxy;
    // want of memory throws instead, so the two are never confused.
    CurlUrlPtr pUrl(curl_url(), &curl_url_cleanup);
    if (!pUrl)
        AfxThrowMemoryException();
    const CURLUcode rc = curl_url_set(pUrl.get(), CURLUPART_URL, strUrl.c_str(), nFlags);
    if (rc == CURLUE_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (rc != CURLUE_OK)
        pUrl.reset();
    return pUrl;
}

const char* Environment(const std::string& strName)
{
    const char* pszValue = std::getenv(strName.c_str());
    // A variable set to nothing counts as unset, so the search moves on to the next name.
    return pszValue != nullptr && *pszValue != '\0' ? pszValue : nullptr;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& ch : lower)
        ch = AsciiLower(ch);
    return lower;
}

bool IsIpAddress(const std::string& strHost)
{
    unsigned char address[16];
    return inet_pton(AF_INET, strHost.c_str(), address) == 1 || inet_pton(AF_INET6, strHost.c_str(), address) == 1;
}

// libcurl's reading of no_proxy: "*" names every host; otherwise names separated by
// commas or spaces, each matching itself and, when a name (not an address), the
// names that end in "." and it; a leading or trailing dot is ignored.
bool NoProxyNames(std::string_view noProxy, std::string host)
{
    if (noProxy == "*")
        return true;
    // URL hosts carry IPv6 addresses in brackets, while inet_pton and the list's entries take them
    // bare: "[::1]" becomes "::1".
    if (!host.empty() && host.front() == '[')
        host = host.substr(1, host.find(']') - 1);
    const bool bAddress = IsIpAddress(host);
    if (!bAddress && !host.empty() && host.back() == '.')
        host.pop_back();
    host = Lower(host);
    while (!noProxy.empty()) {
        const size_t nStart = noProxy.find_first_not_of(", \t");
        if (nStart == std::string_view::npos)
            break;
        noProxy.remove_prefix(nStart);
        // With no further separator, find_first_of gives npos and the minimum cuts it to the rest
        // of the list, so the last entry is taken whole.
        const size_t nEnd = std::min(noProxy.find_first_of(", \t"), noProxy.size());
        std::string token = Lower(noProxy.substr(0, nEnd));
        noProxy.remove_prefix(nEnd);
        // An address matches only an entry equal to it. By the suffix rule below, the entry
        // "0.0.1" would take in 10.0.0.1.
        if (bAddress) {
            if (token == host)
                return true;
            continue;
        }
        if (!token.empty() && token.front() == '.')
            token.erase(0, 1);
        if (!token.empty() && token.back() == '.')
            token.pop_back();
        if (token.empty())
            continue;
        if (token == host)
            return true;
        if (token.size() < host.size() && host.compare(host.size() - token.size(), token.size(), token) == 0
            && host[host.size() - token.size() - 1] == '.')
            return true;
    }
    return false;
}

// The environment's proxy for a scheme and host, as libcurl picks it.
std::optional<std::string> EnvironmentProxy(const std::string& strScheme, const std::string& strHost)
{
    const char* pszNoProxy = Environment("no_proxy");
    if (pszNoProxy == nullptr)
        pszNoProxy = Environment("NO_PROXY");
    if (pszNoProxy != nullptr && NoProxyNames(pszNoProxy, strHost))
        return std::nullopt;
    const std::string strLower = Lower(strScheme) + "_proxy";
    const char* pszProxy = Environment(strLower);
    // HTTP_PROXY is passed over because CGI servers fill that name from a client's Proxy header. A
    // plain http URL goes straight on to all_proxy.
    if (pszProxy == nullptr && strLower != "http_proxy") {
        std::string strUpper = strLower;
        for (char& ch : strUpper)
            ch = IsAsciiAlpha(ch) ? static_cast<char>(ch & ~0x20) : ch;
        pszProxy = Environment(strUpper);
    }
    if (pszProxy == nullptr)
        pszProxy = Environment("all_proxy");
    if (pszProxy == nullptr)
        pszProxy = Environment("ALL_PROXY");
    if (pszProxy == nullptr)
        return std::nullopt;
    return std::string(pszProxy);
}

std::string EffectiveUrl(const CNetRequest& request)
{
    // After a redirect this is the current hop's URL, whose scheme and host may call for another
    // proxy than the URL first asked for. The string belongs to the easy handle and must not be
    // freed.
    char* pszUrl = nullptr;
    if (curl_easy_getinfo(request.m_pEasy, CURLINFO_EFFECTIVE_URL, &pszUrl) != CURLE_OK || pszUrl == nullptr)
        return request.m_strUrl;
    return pszUrl;
}

} // namespace

std::optional<CProxyAddress> ProxyAddressOf(const std::string& strProxy)
{
    if (strProxy.empty())
        return std::nullopt;
    // Guessing the scheme lets a bare "proxyhost:3128" parse, and the second flag lets through
    // schemes that libcurl does not serve as URLs.
    const CurlUrlPtr pUrl = ParseUrl(strProxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (!pUrl)
        return std::nullopt;
    CProxyAddress address;
    address.strHost = UrlPart(pUrl.get(), CURLUPART_HOST);
    const std::string strPort = UrlPart(pUrl.get(), CURLUPART_PORT);
    address.nPort = strPort.empty() ? kDefaultProxyPort : static_cast<unsigned>(std::strtoul(strPort.c_str(), nullptr, 10));
    if (address.strHost.empty())
        return std::nullopt;
    return address;
}

std::optional<CProxyAddress> ProxyForUrl(const std::optional<std::string>& explicitProxy, const std::string& strUrl)
{
    // A set but empty proxy ends here with no address, so the environment is not consulted.
    if (explicitProxy)
        return ProxyAddressOf(*explicitProxy);
    const CurlUrlPtr pUrl = ParseUrl(strUrl, CURLU_NON_SUPPORT_SCHEME);
    if (!pUrl)
        return std::nullopt;
    const std::optional<std::string> proxy =
        EnvironmentProxy(UrlPart(pUrl.get(), CURLUPART_SCHEME), UrlPart(pUrl.get(), CURLUPART_HOST));
    return proxy ? ProxyAddressOf(*proxy) : std::nullopt;
}

std::optional<CProxyAddress> ProxyOfRequest(const CNetRequest& request)
{
    if (request.m_scheme != Scheme::Http && request.m_scheme != Scheme::Https)
        return std::nullopt;
    return ProxyForUrl(request.m_explicitProxy, EffectiveUrl(request));
}

ProxyFault ProxyFaultOf(const CNetRequest& request, DWORD dwError)
{
    ProxyFault fault;
    if (dwError == 0)
        return fault;
    const std::optional<CProxyAddress> proxy = ProxyOfRequest(request);
    if (!proxy)
        return fault;
    // The address is filled in even when no branch below applies, so callers must go by kind to
    // know whether there was a fault.
    fault.strHost = proxy->strHost;
    fault.nPort = proxy->nPort;
    long nConnectCode = 0;
    curl_easy_getinfo(request.m_pEasy, CURLINFO_HTTP_CONNECTCODE, &nConnectCode);
    using Kind = ProxyFault::Kind;
    // The proxy's own answer to CONNECT comes first, whatever result libcurl gives: a 407 yields
    // Status with dwStatus 407.
    if (nConnectCode >= 300) {
        fault.kind = Kind::Status;
        fault.dwStatus = static_cast<DWORD>(nConnectCode);
    } else if (request.m_curlResult == CURLE_COULDNT_RESOLVE_PROXY) {
        fault.kind = Kind::NameNotResolved;
    } else if (request.m_curlResult == CURLE_COULDNT_CONNECT || request.m_curlResult == CURLE_PROXY) {
        // With a proxy in use, libcurl's connection is to the proxy, so a failed connect is the
        // proxy's and not the server's.
        fault.kind = Kind::Unreachable;
    } else if (dwError == ERROR_INTERNET_TIMEOUT && nConnectCode == 0 && !request.m_bHopAnswered) {
        // No CONNECT answer and no status line on this hop: nothing shows that the proxy ever
        // replied.
        fault.kind = Kind::Silent;
    }
    return fault;
}

DWORD ErrorOfProxyFault(const ProxyFault& fault, DWORD dwError)
{
    switch (fault.kind) {
    case ProxyFault::Kind::Unreachable:
    case ProxyFault::Kind::NameNotResolved:
        return ERROR_INTERNET_PROXY_SERVER_UNREACHABLE;
    case ProxyFault::Kind::Silent:
        return ERROR_INTERNET_TIMEOUT;
    case ProxyFault::Kind::None:
    case ProxyFault::Kind::Status:
        // The caller's number stands; a refusing proxy's status is left to fault.dwStatus.
        break;
    }
    return dwError;
}

} // namespace afxnet::curl
