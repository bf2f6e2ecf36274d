// What this backend checks of a URL before libcurl sees it: the scheme as written and
// embedded NUL bytes, which libcurl would silently cut the URL at.
#pragma once

#include <string>
#include <string_view>

#include "framework/InternetApi.h"

namespace afxnet::curl {

struct UrlHead {
    bool bHasScheme = false; // a scheme name and ':' open the URL; none is ever guessed
    Scheme scheme = Scheme::Unknown; // Unknown also for a scheme this layer does not name
    bool bEmbeddedNul = false; // the URL's bytes hold a NUL before their end
};

UrlHead InspectUrl(const CString& strUrl);

// The URL as a request line can carry it: each space as %20, as WinINet sends it;
// everything else as given.
std::string RequestUrlOf(const CString& strUrl);

} // namespace afxnet::curl
