#include "CookieJar.h"

#include <algorithm>
#include <charconv>

#include "AsciiText.h"

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& ch : lower)
        ch = AsciiLower(ch);
    return lower;
}

std::optional<bool> Flag(std::string_view field)
{
    if (EqualsNoCase(field, "TRUE"))
        return true;
    if (EqualsNoCase(field, "FALSE"))
        return false;
    return std::nullopt;
}

std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t nTab = line.find('\t');
        fields.push_back(line.substr(0, nTab));
        if (nTab == std::string_view::npos)
            return fields;
        line.remove_prefix(nTab + 1);
    }
}

// One line as a cookie; false when it is none.
bool ParseLine(std::string_view line, CCookieJar::Cookie& cookie)
{
    if (StartsWithNoCase(line, kHttpOnlyPrefix)) {
        cookie.bHttpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() == 6)
        fields.emplace_back(); // an empty value, its tab left off
    if (fields.size() != 7 || fields[0].empty() || fields[5].empty())
        return false;
    const std::optional<bool> bSubdomains = Flag(fields[1]);
    const std::optional<bool> bSecure = Flag(fields[3]);
    std::int64_t nExpires = 0;
    const auto [pEnd, error] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), nExpires);
    if (!bSubdomains || !bSecure || error != std::errc() || pEnd != fields[4].data() + fields[4].size())
        return false;
    std::string_view domain = fields[0];
    const bool bLeadingDot = domain.front() == '.';
    if (bLeadingDot)
        domain.remove_prefix(1);
    cookie.strDomain = Lower(domain);
    cookie.bHostOnly = !*bSubdomains && !bLeadingDot;
    cookie.strPath = fields[2].empty() ? "/" : std::string(fields[2]);
    cookie.bSecure = *bSecure;
    cookie.nExpires = nExpires;
    cookie.strName = fields[5];
    cookie.strValue = fields[6];
    return true;
}

struct RequestTarget {
    bool bSecure = false;
    std::string strHost;
    std::string strPath;
};

// The scheme, host and path of an http or https URL; false for any other.
bool TargetOf(std::string_view url, RequestTarget& target)
{
    const size_t nSchemeEnd = url.find("://");
    if (nSchemeEnd == std::string_view::npos)
        return false;
    const std::string_view scheme = url.substr(0, nSchemeEnd);
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https"))
        return false;
    target.bSecure = EqualsNoCase(scheme, "https");
    url.remove_prefix(nSchemeEnd + 3);
    const size_t nAuthorityEnd = std::min(url.find_first_of("/?#"), url.size());
    std::string_view host = url.substr(0, nAuthorityEnd);
    if (const size_t nAt = host.rfind('@'); nAt != std::string_view::npos)
        host.remove_prefix(nAt + 1);
    if (!host.empty() && host.front() == '[')
        host = host.substr(0, host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    target.strHost = Lower(host);
    // Loopback counts as secure, as browsers and libcurl count it: nothing crosses a network.
    target.bSecure |= target.strHost == "localhost" || target.strHost == "127.0.0.1" || target.strHost == "[::1]";
    std::string_view path = url.substr(nAuthorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
    target.strPath = path.empty() || path.front() != '/' ? "/" : std::string(path);
    return true;
}

bool DomainMatches(const CCookieJar::Cookie& cookie, const std::string& host)
{
    if (host == cookie.strDomain)
        return true;
    return !cookie.bHostOnly && host.size() > cookie.strDomain.size()
        && host.compare(host.size() - cookie.strDomain.size(), cookie.strDomain.size(), cookie.strDomain) == 0
        && host[host.size() - cookie.strDomain.size() - 1] == '.';
}

bool PathMatches(const std::string& cookiePath, const std::string& requestPath)
{
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

} // namespace

std::optional<CCookieJar> CCookieJar::Parse(std::string_view text, std::size_t& nBadLine)
{
    CCookieJar jar;
    nBadLine = 0;
    for (std::size_t nLine = 1; !text.empty(); ++nLine) {
        const size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        text.remove_prefix(nEnd == std::string_view::npos ? text.size() : nEnd + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool bBlank = line.find_first_not_of(" \t") == std::string_view::npos;
        if (bBlank || (line.front() == '#' && !StartsWithNoCase(line, kHttpOnlyPrefix)))
            continue;
        Cookie cookie;
        if (!ParseLine(line, cookie)) {
            nBadLine = nLine;
            return std::nullopt;
        }
        jar.m_cookies.push_back(std::move(cookie));
    }
    return jar;
}

std::string CCookieJar::HeaderFor(std::string_view url, std::int64_t nNow) const
{
    RequestTarget target;
    if (!TargetOf(url, target))
        return {};
    std::vector<const Cookie*> going;
    for (const Cookie& cookie : m_cookies) {
        if ((cookie.nExpires == 0 || cookie.nExpires > nNow) && (!cookie.bSecure || target.bSecure)
            && DomainMatches(cookie, target.strHost) && PathMatches(cookie.strPath, target.strPath))
            going.push_back(&cookie);
    }
    std::stable_sort(going.begin(), going.end(),
                     [](const Cookie* a, const Cookie* b) { return a->strPath.size() > b->strPath.size(); });
    std::string header;
    for (const Cookie* pCookie : going)
        header += (header.empty() ? "" : "; ") + pCookie->strName + "=" + pCookie->strValue;
    return header;
}

std::vector<std::string> CCookieJar::NetscapeLines() const
{
    std::vector<std::string> lines;
    for (const Cookie& cookie : m_cookies) {
        lines.push_back(std::string(cookie.bHttpOnly ? kHttpOnlyPrefix : "") + (cookie.bHostOnly ? "" : ".")
                        + cookie.strDomain + "\t" + (cookie.bHostOnly ? "FALSE" : "TRUE") + "\t" + cookie.strPath
                        + "\t" + (cookie.bSecure ? "TRUE" : "FALSE") + "\t" + std::to_string(cookie.nExpires) + "\t"
                        + cookie.strName + "\t" + cookie.strValue);
    }
    return lines;
}
