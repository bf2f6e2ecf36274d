// Cookies from a Netscape cookies.txt (what browsers' export add-ons, curl, wget and
// others write), read and never written, and the Cookie header they give a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCookieJar {
public:
    struct Cookie {
        std::string strDomain; // without a leading dot, lower case
        bool bHostOnly = true; // the line's flag FALSE: only the host named, not those under it
        std::string strPath;
        bool bSecure = false;
        std::int64_t nExpires = 0; // seconds since 1970; 0: for the session
        std::string strName;
        std::string strValue;
        bool bHttpOnly = false;
    };

    // The file's text as a jar; nullopt with nBadLine set (1-based) at the first line that
    // is neither a comment, blank, nor seven tab-separated fields (six when the value is
    // empty) with TRUE/FALSE flags and a whole-number expiry.
    static std::optional<CCookieJar> Parse(std::string_view text, std::size_t& nBadLine);

    const std::vector<Cookie>& Cookies() const noexcept { return m_cookies; }

    // The Cookie header's value for a request of the URL at the time nNow (seconds since
    // 1970) by the cookie rules: domain (host-only or with the names under it), path,
    // secure (https, or loopback), expiry; longer paths first. Empty when none goes.
    std::string HeaderFor(std::string_view url, std::int64_t nNow) const;

    // Each cookie as a Netscape line, as libcurl's cookie engine takes them.
    std::vector<std::string> NetscapeLines() const;

private:
    std::vector<Cookie> m_cookies;
};
