// The proxy a session's requests go through: the run's own (a URL, credentials allowed),
// none, or the system's settings (under Wine: its registry, and http_proxy), which are
// read back so that a failure can name the proxy.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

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

// The proxy the session uses for http, as WinINet reports its settings; nothing when it
// goes straight to servers.
std::optional<CProxyAddress> SessionProxy(::HINTERNET hInternet);

} // namespace afxnet::wininet
