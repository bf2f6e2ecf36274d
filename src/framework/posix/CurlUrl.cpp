#include "CurlUrl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "framework/AsciiText.h"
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

std::string RequestUrlOf(const CString& strUrl)
{
    std::string url;
    url.reserve(strUrl.View().size());
    for (const char ch : strUrl.View())
        url += ch == ' ' ? std::string_view("%20") : std::string_view(&ch, 1);
    return url;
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
