// Which proxy a request goes through, so that a failure can name it: the session's own
// when one was given, else the environment's, read the way libcurl reads it for each
// connection (<scheme>_proxy, then HTTPS_PROXY for https, then all_proxy and ALL_PROXY;
// none for a host that no_proxy or NO_PROXY names; http_proxy is only ever lower case).
#pragma once

#include <optional>
#include <string>

#include "CurlHandles.h"

namespace afxnet::curl {

struct CProxyAddress {
    std::string strHost;
    unsigned nPort = 0;
};

// A proxy URL's host and port as libcurl takes them (no scheme: http; no port: 1080);
// nothing for an empty or unparsable one.
std::optional<CProxyAddress> ProxyAddressOf(const std::string& strProxy);

// The proxy for a URL: explicitProxy when set (empty: none), else the environment's.
std::optional<CProxyAddress> ProxyForUrl(const std::optional<std::string>& explicitProxy, const std::string& strUrl);

// The proxy the request's current hop goes through.
std::optional<CProxyAddress> ProxyOfRequest(const CNetRequest& request);

// Whether a failure of the request before its answer was its proxy's, and how.
ProxyFault ProxyFaultOf(const CNetRequest& request, DWORD dwError);

// The number a proxy's fault is reported under; dwError when there is none.
DWORD ErrorOfProxyFault(const ProxyFault& fault, DWORD dwError);

} // namespace afxnet::curl
