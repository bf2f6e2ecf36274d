// URLs as WinINet takes them: split into the parts a request is made of, a redirect's
// Location resolved against the URL it came from, and a host name with non-ASCII letters
// in its ASCII (Punycode) form.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/CString.h"

// After the framework's header, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace afxnet::wininet {

// A URL's parts in buffers of their own; its query and fragment apart from its path.
class CUrlParts {
public:
    CUrlParts();
    CUrlParts(const CUrlParts&) = delete;
    CUrlParts& operator=(const CUrlParts&) = delete;
    // False when WinINet cannot split the URL.
    bool Crack(const char* pszUrl);

    INTERNET_SCHEME Scheme() const { return m_components.nScheme; }
    bool IsHttp() const { return Scheme() == INTERNET_SCHEME_HTTP || Scheme() == INTERNET_SCHEME_HTTPS; }
    bool IsSecure() const { return Scheme() == INTERNET_SCHEME_HTTPS; }
    INTERNET_PORT Port() const { return m_components.nPort; }
    const char* Host() const { return m_host.data(); }
    const char* UserName() const { return m_user.data(); }
    const char* Password() const { return m_password.data(); }
    // The path with its query: what the request line asks for.
    std::string Target() const;
    // The path alone, for the cookie rules.
    std::string Path() const { return m_path.data(); }

private:
    std::vector<char> m_host;
    std::vector<char> m_user;
    std::vector<char> m_password;
    std::vector<char> m_path;
    std::vector<char> m_extra;
    URL_COMPONENTSA m_components{};
};

// The URL with a host that has non-ASCII bytes (read in the code page in force) in its
// IDNA form, xn--...; the URL as it is when its host is ASCII. 0, or
// ERROR_INTERNET_INVALID_URL when the host cannot be converted (no conversion on this
// system, or a name IDNA refuses): such a host never goes out as raw bytes.
DWORD UrlWithAsciiHost(const std::string& strUrl, std::string& strOut);

// A redirect's Location resolved against the URL it answered; false when it cannot be.
bool ResolveLocation(const std::string& strBase, const std::string& strLocation, std::string& strOut);

} // namespace afxnet::wininet
