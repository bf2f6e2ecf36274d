/*
 * Turns the text of a tab-separated cookie file into a list of cookies and picks from it those
 * that go with one request. Parse cuts the text into lines and hands the cookie lines to
 * ParseCookieLine, which returns a filled record or throws with the line number, so one bad line
 * means no jar at all. HeaderFor then filters by scheme, expiry, domain and path, sorts what is
 * left and joins it. It leaves the jar unchanged, so one jar can serve many requests.
 */
#include "CookieJar.h"

#include <algorithm>
#include <charconv>

#include "AsciiText.h"
#include "CodePage.h"
#include "Language.h"

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
    return lower;
}

// Empty fields are kept, so "a\t\tb" gives "a", "" and "b", and an empty line gives one empty
// field. The views point into the caller's text and must not outlive it.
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

// The two spellings the tools write; anything else is a damaged line.
bool ParseFlag(std::string_view field, bool& bValue)
{
    if (EqualsNoCase(field, "TRUE"))
        bValue = true;
    else if (EqualsNoCase(field, "FALSE"))
        bValue = false;
    else
        return false;
    return true;
}

CCookie ParseCookieLine(std::string_view line, unsigned nLine)
{
    CCookie cookie;
    // The prefix has to go before the split, or it would end up as part of the domain in the first
    // field.
    if (line.starts_with(kHttpOnlyPrefix)) {
        cookie.bHttpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    const std::vector<std::string_view> fields = SplitTabs(line);
    // The value may be missing altogether where a tool wrote an empty one without its tab.
    if (fields.size() != 7 && fields.size() != 6)
        throw CCookieFileException(nLine, "应有以制表符分隔的 7 个字段。");
    std::string_view domain = fields[0];
    if (domain.starts_with('.'))
        domain.remove_prefix(1);
    if (domain.empty() || domain.find_first_of(" /;") != std::string_view::npos)
        throw CCookieFileException(nLine, "域名无效。");
    cookie.strDomain = LowerAscii(domain);
    bool bIncludeSubdomains = false;
    if (!ParseFlag(fields[1], bIncludeSubdomains) || !ParseFlag(fields[3], cookie.bSecure))
        throw CCookieFileException(nLine, "标志字段应为 TRUE 或 FALSE。");
    cookie.bHostOnly = !bIncludeSubdomains;
    cookie.strPath = fields[2].empty() ? std::string("/") : std::string(fields[2]);
    if (cookie.strPath.front() != '/')
        throw CCookieFileException(nLine, "路径应以 / 开头。");
    const std::string_view expires = fields[4];
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only the
    // pEnd test rejects it. A number too large for 64 bits comes back as an error, while a minus
    // sign is accepted and needs the test for a negative value.
    const auto [pEnd, error] = std::from_chars(expires.data(), expires.data() + expires.size(), cookie.nExpires);
    if (expires.empty() || error != std::errc() || pEnd != expires.data() + expires.size() || cookie.nExpires < 0)
        throw CCookieFileException(nLine, "过期时间应为非负整数。");
    cookie.strName = fields[5];
    if (cookie.strName.empty())
        throw CCookieFileException(nLine, "Cookie 名称为空。");
    if (fields.size() == 7)
        cookie.strValue = fields[6];
    return cookie;
}

bool IsIpLiteral(std::string_view host)
{
    return host.starts_with('[') || (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

bool DomainMatches(const CCookie& cookie, std::string_view host)
{
    if (EqualsNoCase(host, cookie.strDomain))
        return true;
    if (cookie.bHostOnly || IsIpLiteral(host) || host.size() <= cookie.strDomain.size())
        return false;
    const std::string_view suffix = host.substr(host.size() - cookie.strDomain.size());
    return host[host.size() - cookie.strDomain.size() - 1] == '.' && EqualsNoCase(suffix, cookie.strDomain);
}

// "/docs" covers "/docs" and "/docs/a" but not "/docsearch". cookiePath must not be empty because
// of back(); ParseCookieLine sees to that by storing "/" for an empty field. The equal-length test
// comes first so that the index stays inside path.
bool PathMatches(std::string_view cookiePath, std::string_view path)
{
    if (!path.starts_with(cookiePath))
        return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

} // namespace

BOOL CCookieFileException::GetDescription(CString& strDescription) const
{
    strDescription = AfxFromUtf8(
        AfxFormatText("第 %1 行：%2", {std::to_string(m_nLine), AfxTranslate(m_strReason)}));
    return TRUE;
}

CCookieJar CCookieJar::Parse(std::string_view text)
{
    CCookieJar jar;
    unsigned nLine = 0;
    while (!text.empty()) {
        ++nLine;
        const size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        // Without the npos case, nEnd + 1 would wrap to 0 on a last line without LF and the loop
        // would never end.
        text.remove_prefix(nEnd == std::string_view::npos ? text.size() : nEnd + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const bool bComment = line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix);
        if (bComment || line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        jar.m_cookies.push_back(ParseCookieLine(line, nLine));
    }
    return jar;
}

std::string CCookieJar::HeaderFor(bool bSecureScheme, std::string_view host, std::string_view path,
                                  std::int64_t nNow) const
{
    if (path.empty())
        path = "/";
    std::vector<const CCookie*> chosen;
    for (const CCookie& cookie : m_cookies) {
        // A cookie whose expiry equals nNow is already expired.
        if ((cookie.bSecure && !bSecureScheme) || (cookie.nExpires != 0 && cookie.nExpires <= nNow))
            continue;
        if (DomainMatches(cookie, host) && PathMatches(cookie.strPath, path))
            chosen.push_back(&cookie);
    }
    // Longer paths first, as browsers order them; ties keep the file's order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const CCookie* a, const CCookie* b) { return a->strPath.size() > b->strPath.size(); });
    std::string header;
    for (const CCookie* pCookie : chosen) {
        if (!header.empty())
            header += "; ";
        header += pCookie->strName + "=" + pCookie->strValue;
    }
    return header;
}
