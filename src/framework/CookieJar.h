// The user's cookies from a Netscape cookies.txt (what browsers' export add-ons and the
// common download tools read and write), read once and never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exceptions.h"

struct CCookie {
    std::string strDomain; // lower-case, without the leading dot
    bool bHostOnly = true; // FALSE in the file's second field: this host alone
    std::string strPath;
    bool bSecure = false;
    std::int64_t nExpires = 0; // seconds since 1970; 0: a session cookie, never expired
    std::string strName;
    std::string strValue;
    bool bHttpOnly = false; // the "#HttpOnly_" prefix; sent all the same, as to a browser
};

// A line that is no cookie: its number (from 1) and what is wrong with it.
class CCookieFileException : public CException {
public:
    CCookieFileException(unsigned nLine, std::string_view reasonUtf8) : m_nLine(nLine), m_strReason(reasonUtf8) {}

    unsigned m_nLine;
    std::string m_strReason; // Chinese source text, UTF-8; translated by the description

protected:
    // "第 N 行：REASON" in the run's language and the code page in force.
    BOOL GetDescription(CString& strDescription) const override;
};

class CCookieJar {
public:
    // Comment and blank lines are skipped; CR LF line ends are taken. Raises
    // CCookieFileException at the first line that cannot be read.
    static CCookieJar Parse(std::string_view text);

    const std::vector<CCookie>& Cookies() const noexcept { return m_cookies; }

    // The Cookie header's value for a request to that host (ASCII, Punycode for an
    // internationalised name) and path (from its first '/', without query or fragment)
    // at time nNow (seconds since 1970): the cookies whose domain, path, secure flag and
    // expiry let them go, longest path first, then in file order; empty when none.
    std::string HeaderFor(bool bSecureScheme, std::string_view host, std::string_view path, std::int64_t nNow) const;

private:
    std::vector<CCookie> m_cookies;
};
