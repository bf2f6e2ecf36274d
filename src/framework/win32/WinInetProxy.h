// The proxy a session's requests go through: the run's own (a URL, credentials allowed),
// none, or the system's settings (under Wine: its registry, and http_proxy), which are
// read back so that a failure can name the proxy.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace afxnet::wininet {

struct CProxyAddress {
    std::string strHost;
    unsigned nPort = 0;
    std::string HostPort() const { return strHost + ":" + std::to_string(nPort); }
};

// How InternetOpenA is to be called for a run's proxy setting, and the credentials that
// go on each request (never anywhere else).
struct CProxySetting {
    DWORD dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string strProxy; // "host:port", for INTERNET_OPEN_TYPE_PROXY
    std::optional<CProxyAddress> address;
    std::string strUser;
    std::string strPassword;
};

// nullopt: the system's; empty: none; else an http proxy URL ("http://" may be left out;
// no port: 1080, as libcurl takes it). false for a URL that names no host.
bool ProxySettingOf(const std::optional<std::string>& proxy, CProxySetting& setting);

// The session's proxy list as WinINet reports its settings ("host:port", or entries such
// as "http=host:port https=host:port"); empty when it goes straight to servers.
std::string SessionProxyList(::HINTERNET hInternet);

// The proxy a list names for a scheme ("http", "https"): its entry, else the one for all;
// none for a list without either.
std::optional<CProxyAddress> ProxyOfList(std::string_view list, std::string_view scheme);

} // namespace afxnet::wininet
