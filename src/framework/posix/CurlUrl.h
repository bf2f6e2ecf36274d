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

// The URL as a request line can carry it: each space as %20, as WinINet sends it; a
// host name with letters beyond ASCII (read in the code page in force) in its Punycode
// form by IDNA 2008 with UTS #46's mapping, as browsers send it; everything else as
// given. False when such a host name has no Punycode form.
bool RequestUrlOf(const CString& strUrl, std::string& url);

} // namespace afxnet::curl
