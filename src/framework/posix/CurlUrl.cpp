#include "CurlUrl.h"

#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "AsciiText.h"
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

} // namespace curl

namespace {

constexpr std::string_view kLocalHost = "localhost";

// A file URL names a local file only with an empty host or "localhost".
bool HasLocalAuthority(std::string_view url)
{
    const size_t nColon = url.find(':');
    std::string_view rest = url.substr(nColon + 1);
    if (rest.substr(0, 2) != "//")
        return true;
    rest.remove_prefix(2);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    return host.empty() || curl::EqualsNoCase(host, kLocalHost);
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
        if (!HasLocalAuthority(strUrl.View()) || !FilePathOf(pUrl.get(), cracked.strPath))
            return false;
    }
    cracked.scheme = head.scheme;
    return true;
}

DWORD UnescapeFilePath(const CString& strPathPart, CString& strLocalPath)
{
    // Every %XX is decoded once, NUL included; a '%' without two hex digits stays.
    int nLength = 0;
    const std::unique_ptr<char, decltype(&curl_free)> pDecoded(
        curl_easy_unescape(nullptr, strPathPart.GetString(), strPathPart.GetLength(), &nLength), &curl_free);
    if (!pDecoded)
        AfxThrowMemoryException();
    strLocalPath = CString(pDecoded.get(), nLength);
    return 0;
}

} // namespace afxnet
