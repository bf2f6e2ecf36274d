#include "CurlUrl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <idn2.h>

#include "framework/AsciiText.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"

namespace afxnet {

namespace curl {

namespace {

bool IsSchemeChar(char ch)
{
    return IsAsciiAlpha(ch) || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
}

// The scheme as written before the first ':', or false when the URL starts with none.
bool SchemeNameOf(std::string_view url, std::string_view& scheme)
{
    const size_t nColon = url.find(':');
    if (nColon == std::string_view::npos || nColon == 0 || !IsAsciiAlpha(url[0]))
        return false;
    for (size_t i = 1; i < nColon; ++i) {
        if (!IsSchemeChar(url[i]))
            return false;
    }
    scheme = url.substr(0, nColon);
    return true;
}

Scheme SchemeFromName(std::string_view name)
{
    constexpr struct {
        std::string_view name;
        Scheme scheme;
    } kSchemes[] = {
        {"http", Scheme::Http}, {"https", Scheme::Https}, {"ftp", Scheme::Ftp},
        {"gopher", Scheme::Gopher}, {"file", Scheme::File},
    };
    for (const auto& entry : kSchemes) {
        if (EqualsNoCase(name, entry.name))
            return entry.scheme;
    }
    return Scheme::Unknown;
}

// Where the host name stands in a URL with an authority: after "//" and any user
// information, before the port, path, query or fragment. Empty for none, and for an
// IPv6 address, which is ASCII by its form.
std::pair<size_t, size_t> HostSpanOf(std::string_view url)
{
    const size_t nSlashes = url.find("//");
    if (nSlashes == std::string_view::npos || nSlashes != url.find(':') + 1)
        return {0, 0};
    const size_t nAuthority = nSlashes + 2;
    const size_t nEnd = std::min(url.find_first_of("/?#\\", nAuthority), url.size());
    const size_t nAt = url.substr(0, nEnd).rfind('@');
    const size_t nHost = nAt != std::string_view::npos && nAt >= nAuthority ? nAt + 1 : nAuthority;
    if (nHost < nEnd && url[nHost] == '[')
        return {0, 0};
    const size_t nHostEnd = std::min(url.find(':', nHost), nEnd);
    return {nHost, nHostEnd - nHost};
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The host's Punycode form; false when IDNA has none for it.
bool PunycodeOf(std::string_view host, std::string& ascii)
{
    const std::string utf8 = AfxToUtf8(CString(host));
    char* pszAscii = nullptr;
    const int rc = idn2_to_ascii_8z(utf8.c_str(), &pszAscii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc == IDN2_MALLOC)
        AfxThrowMemoryException();
    if (rc != IDN2_OK)
        return false;
    ascii = pszAscii;
    idn2_free(pszAscii);
    return true;
}

} // namespace

UrlHead InspectUrl(const CString& strUrl)
{
    UrlHead head;
    std::string_view schemeName;
    head.bHasScheme = SchemeNameOf(strUrl.View(), schemeName);
    if (head.bHasScheme)
        head.scheme = SchemeFromName(schemeName);
    head.bEmbeddedNul = strUrl.GetLength() != static_cast<int>(std::strlen(strUrl.GetString()));
    return head;
}

bool RequestUrlOf(const CString& strUrl, std::string& url)
{
    std::string_view given = strUrl.View();
    std::string host;
    const auto [nHost, nHostLength] = HostSpanOf(given);
    if (!IsAscii(given.substr(nHost, nHostLength)) && !PunycodeOf(given.substr(nHost, nHostLength), host))
        return false;
    url.clear();
    url.reserve(given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        if (i == nHost && !host.empty()) {
            url += host;
            i += nHostLength - 1;
            continue;
        }
        url += given[i] == ' ' ? std::string_view("%20") : given.substr(i, 1);
    }
    return true;
}

} // namespace curl

namespace {

// A file URL's host as written: what stands between "//" and the path; none without "//".
std::string_view FileHostOf(std::string_view url)
{
    std::string_view rest = url.substr(url.find(':') + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool IsLocalHost(std::string_view host)
{
    return host.empty() || EqualsNoCase(host, "localhost");
}

// The query and fragment as written: from the first '?' or '#' after the scheme on.
std::string_view ExtraInfoOf(std::string_view url)
{
    const size_t nStart = url.find_first_of("?#", url.find(':') + 1);
    return nStart == std::string_view::npos ? std::string_view() : url.substr(nStart);
}

// The path of a parsed file URL, escapes still in; false when it has none.
bool FilePathOf(CURLU* pUrl, CString& strPath)
{
    char* pszPath = nullptr;
    const CURLUcode rc = curl_url_get(pUrl, CURLUPART_PATH, &pszPath, 0);
    if (rc == CURLUE_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (rc != CURLUE_OK)
        return false;
    strPath = CString(pszPath);
    curl_free(pszPath);
    return true;
}

} // namespace

bool CrackUrl(const CString& strUrl, CrackedUrl& cracked)
{
    cracked = CrackedUrl();
    const curl::UrlHead head = curl::InspectUrl(strUrl);
    if (head.bEmbeddedNul || !head.bHasScheme)
        return false;
    if (head.scheme == Scheme::File && !IsLocalHost(FileHostOf(strUrl.View()))) {
        // No local path: libcurl would refuse the URL, the caller needs only the host.
        cracked.scheme = Scheme::File;
        cracked.strHost = CString(FileHostOf(strUrl.View()));
        return true;
    }

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> pUrl(curl_url(), &curl_url_cleanup);
    if (!pUrl)
        AfxThrowMemoryException();
    const CURLUcode rc = curl_url_set(pUrl.get(), CURLUPART_URL, strUrl.GetString(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (rc == CURLUE_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (rc != CURLUE_OK)
        return false;

    if (head.scheme == Scheme::File) {
        if (!FilePathOf(pUrl.get(), cracked.strPath))
            return false;
        cracked.strHost = CString(FileHostOf(strUrl.View()));
        // As WinINet's cracker keeps it when the extra information is not asked for
        // separately: the query and fragment stay in the path, exactly as written.
        cracked.strPath += CString(ExtraInfoOf(strUrl.View()));
    }
    cracked.scheme = head.scheme;
    return true;
}

DWORD UnescapeFilePath(const CString& strPathPart, CString& strLocalPath)
{
    // As UrlUnescapeA with URL_DONT_UNESCAPE_EXTRA_INFO: every %XX before the first '?'
    // or '#' is decoded once, a '%' without two hex digits stays, and nothing from the
    // '?' or '#' on is decoded.
    const std::string_view path = strPathPart.View();
    const size_t nExtra = std::min(path.find_first_of("?#"), path.size());
    std::string localPath;
    if (nExtra > 0) { // a length of 0 would make libcurl decode the whole string
        int nLength = 0;
        const std::unique_ptr<char, decltype(&curl_free)> pDecoded(
            curl_easy_unescape(nullptr, path.data(), static_cast<int>(nExtra), &nLength), &curl_free);
        if (!pDecoded)
            AfxThrowMemoryException();
        localPath.assign(pDecoded.get(), static_cast<size_t>(nLength));
    }
    localPath += path.substr(nExtra);
    // The decoded path is a C string there too: a NUL byte (%00) ends it.
    localPath.resize(std::min(localPath.find('\0'), localPath.size()));
    strLocalPath = CString(std::move(localPath));
    return 0;
}

} // namespace afxnet
