// How a request goes out: HTTP/1.1 (TLS for https), GET of the URL as given,
// User-Agent = the session's agent name, the session's proxy or else the usual
// environment variables (http_proxy, https_proxy, ALL_PROXY, NO_PROXY), compressed bodies
// decoded, at most 10 redirects and only to http or https, cookies kept in memory for
// the request's redirects, replies without a status line (HTTP/0.9) read as bodies,
// certificates always verified. Schemes served: http, https, ftp. A binary transfer (a
// download) asks for the bytes as they are (Accept-Encoding: identity) and reads in
// large blocks; the caller's headers go out with every request of either kind.
#pragma once

#include <cstddef>
#include <string>

#include "CurlHandles.h"

namespace afxnet::curl {

// The socket read size of a page's request or a download's.
std::size_t ReceiveBufferSize(bool bBinary) noexcept;

// Whether a request may be opened for the scheme at all.
bool IsServedScheme(Scheme scheme);

// Sets the request's easy handle up for its URL and wires its callbacks to the request;
// false when libcurl refuses an option.
bool SetUpRequest(CNetRequest& request, const CNetSession& session, const std::string& strHeaders, DWORD dwFlags);

} // namespace afxnet::curl
