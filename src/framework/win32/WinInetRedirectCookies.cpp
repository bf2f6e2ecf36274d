/*
 * Parses Set-Cookie values into an in-memory list and builds from it the Cookie header for a later
 * request. Taking a cookie first reads the name and value, then lets the attributes override
 * defaults drawn from the answering host and path, and touches the list only once the cookie is
 * accepted. Building a header filters the list by host, path and security with the same domain
 * test that guards the taking. The list has no lock of its own.
 */
#include "WinInetRedirectCookies.h"

#include <algorithm>
#include <charconv>

#include "framework/AsciiText.h"

namespace afxnet::wininet {

namespace {

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// host is domain, or ends in "." + domain (and is no IP address, which has no parents).
bool DomainMatches(std::string_view host, std::string_view domain)
{
    if (EqualsNoCase(host, domain))
        return true;
    const bool bAddress = !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
    return !bAddress && host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           EqualsNoCase(host.substr(host.size() - domain.size()), domain);
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (requestPath.substr(0, cookiePath.size()) != cookiePath)
        return false;
    // The prefix must end at a segment border: "/foo" covers "/foo" and "/foo/bar" but not
    // "/foobar". cookiePath must not be empty, which holds because a stored path starts with '/'.
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The path a cookie without a Path attribute gets: the request's up to its last '/'.
std::string DefaultPath(std::string_view path)
{
    // The query goes first so that a slash inside it is not taken for the last one: "/a/b?x=/c"
    // gives "/a".
    path = path.substr(0, path.find_first_of("?#"));
    const size_t nSlash = path.rfind('/');
    if (path.empty() || path.front() != '/' || nSlash == 0 || nSlash == std::string_view::npos)
        return "/";
    return std::string(path.substr(0, nSlash));
}

} // namespace

void CRedirectCookies::Take(std::string_view setCookie, std::string_view host, std::string_view path)
{
    const size_t nFirstEnd = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, nFirstEnd);
    const size_t nEquals = pair.find('=');
    if (nEquals == std::string_view::npos)
        return;
    Cookie cookie;
    cookie.name = Trimmed(pair.substr(0, nEquals));
    cookie.value = Trimmed(pair.substr(nEquals + 1));
    if (cookie.name.empty())
        return;
    // Until a Domain attribute says otherwise, the cookie belongs to this exact host.
    cookie.domain = host;
    cookie.path = DefaultPath(path);
    bool bExpired = false;
    std::string_view attributes = nFirstEnd == std::string_view::npos ? std::string_view() : setCookie.substr(nFirstEnd + 1);
    while (!attributes.empty()) {
        const size_t nEnd = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, nEnd);
        attributes.remove_prefix(nEnd == std::string_view::npos ? attributes.size() : nEnd + 1);
        const size_t nAttrEquals = attribute.find('=');
        const std::string_view name = Trimmed(attribute.substr(0, nAttrEquals));
        const std::string_view value =
            nAttrEquals == std::string_view::npos ? std::string_view() : Trimmed(attribute.substr(nAttrEquals + 1));
        if (EqualsNoCase(name, "domain") && !value.empty()) {
            // A leading dot has no meaning of its own, so ".example.com" and "example.com" are
            // stored alike. Accepting the attribute also opens the cookie to subdomains, through
            // bHostOnly.
            const std::string_view domain = value.front() == '.' ? value.substr(1) : value;
            if (!DomainMatches(host, domain))
                return; // a server may not set cookies for others
            cookie.domain = domain;
            cookie.bHostOnly = false;
        } else if (EqualsNoCase(name, "path") && !value.empty() && value.front() == '/') {
            cookie.path = value;
        } else if (EqualsNoCase(name, "secure")) {
            cookie.bSecure = true;
        } else if (EqualsNoCase(name, "max-age")) {
            // Starting at 1 means that a value that is no number leaves the cookie alive; "0" or a
            // negative number expires it.
            long nSeconds = 1;
            std::from_chars(value.data(), value.data() + value.size(), nSeconds);
            bExpired = nSeconds <= 0;
        }
    }
    // Name, domain and path together identify a cookie. The old one is removed even when the new
    // one has expired, which is how a server deletes a cookie; otherwise the new one goes to the
    // end of the list.
    std::erase_if(m_cookies, [&cookie](const Cookie& c) {
        return c.name == cookie.name && EqualsNoCase(c.domain, cookie.domain) && c.path == cookie.path;
    });
    if (!bExpired)
        m_cookies.push_back(std::move(cookie));
}

std::string CRedirectCookies::HeaderFor(std::string_view host, std::string_view path, bool bSecure) const
{
    path = path.substr(0, path.find_first_of("?#"));
    // The pointers refer into m_cookies, which must not change while they are in use.
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : m_cookies) {
        const bool bHost = cookie.bHostOnly ? EqualsNoCase(host, cookie.domain) : DomainMatches(host, cookie.domain);
        if (bHost && PathMatches(path.empty() ? "/" : path, cookie.path) && (bSecure || !cookie.bSecure))
            matching.push_back(&cookie);
    }
    // Longer paths first, then in the order they were set.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    std::string header;
    // The separator goes before each pair but the first, as in "a=1; b=2".
    for (const Cookie* cookie : matching)
        header += (header.empty() ? "" : "; ") + cookie->name + "=" + cookie->value;
    return header;
}

} // namespace afxnet::wininet
