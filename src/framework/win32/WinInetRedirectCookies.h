// The cookies that servers set during one request's redirects, kept in memory for that
// request only and sent on its later hops by the cookie rules (host or domain, path,
// secure), as a browser would: WinINet's own store, which would read and write the
// user's persistent cookies, is never used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace afxnet::wininet {

class CRedirectCookies {
public:
    // One Set-Cookie value from an answer to a request for host and path.
    void Take(std::string_view setCookie, std::string_view host, std::string_view path);
    // The Cookie header's value for a request to host and path; empty when none applies.
    std::string HeaderFor(std::string_view host, std::string_view path, bool bSecure) const;

private:
    struct Cookie {
        std::string name, value, domain, path;
        bool bHostOnly = true;
        bool bSecure = false;
    };
    std::vector<Cookie> m_cookies;
};

} // namespace afxnet::wininet
