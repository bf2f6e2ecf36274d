#include "CurlRequestSetup.h"

#include <string_view>

#include "CurlCallbacks.h"
#include "CurlTlsChecks.h"

namespace afxnet::curl {

namespace {

constexpr long kMaxRedirects = 10;
// A page's socket reads: a page of 50 KB in three reads, while a big page whose link
// comes early is left after two of them, 40 KB (the store the page is split from, and
// the piece libcurl keeps while paused).
constexpr long kPageReceiveBufferSize = 20 * 1024;
// A download's: larger blocks mean fewer calls, but the part of a block beyond the
// reader's buffer waits in a store and is copied twice; 32 KB against the 256 KB a
// download reads at a time keeps that to a small share.
constexpr long kBinaryReceiveBufferSize = 32 * 1024;
constexpr char kServedSchemes[] = "http,https,ftp";
constexpr char kRedirectSchemes[] = "http,https";

template <typename T>
bool SetOpt(CURL* pEasy, CURLoption option, T value)
{
    return curl_easy_setopt(pEasy, option, value) == CURLE_OK;
}

bool SetUpProtocol(CURL* pEasy, const CNetRequest& request, const CNetSession& session, DWORD dwFlags)
{
    return SetOpt(pEasy, CURLOPT_PROTOCOLS_STR, kServedSchemes)
        && SetOpt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectSchemes)
        && SetOpt(pEasy, CURLOPT_FOLLOWLOCATION, 1L)
        && SetOpt(pEasy, CURLOPT_MAXREDIRS, kMaxRedirects)
        && SetOpt(pEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        && SetOpt(pEasy, CURLOPT_USERAGENT, session.m_strAgent.c_str())
        // A range counts the file's own bytes: a download asks for them as they are.
        && (request.m_bBinary || SetOpt(pEasy, CURLOPT_ACCEPT_ENCODING, ""))
        && SetOpt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L)
        && SetOpt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L)
        && SetOpt(pEasy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext) // a redirect may lead to https
        && SetOpt(pEasy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        // A reply without a status line is its body, as WinINet reads it.
        && SetOpt(pEasy, CURLOPT_HTTP09_ALLOWED, 1L)
        // Cookies in memory, for this request's redirects only: a page that sets one
        // and redirects to itself until it comes back is followed as WinINet follows it.
        // No cookie jar is named, so nothing is ever written.
        && SetOpt(pEasy, CURLOPT_COOKIEFILE, "")
        && (request.m_scheme != Scheme::Ftp
            || SetOpt(pEasy, CURLOPT_TRANSFERTEXT, (dwFlags & INTERNET_FLAG_TRANSFER_ASCII) ? 1L : 0L));
}

// A proxy given for the session takes every request, whatever the environment names or
// exempts; without one libcurl reads the environment for each connection.
bool SetUpProxy(CURL* pEasy, const CNetSession& session)
{
    if (!session.m_explicitProxy)
        return true;
    return SetOpt(pEasy, CURLOPT_PROXY, session.m_explicitProxy->c_str()) && SetOpt(pEasy, CURLOPT_NOPROXY, "");
}

bool SetUpConnection(CURL* pEasy, const CNetRequest& request, const CNetSession& session)
{
    return SetUpProxy(pEasy, session)
        && SetOpt(pEasy, CURLOPT_CONNECTTIMEOUT_MS, session.m_timeouts.nConnectMs)
        && SetOpt(pEasy, CURLOPT_NOSIGNAL, 1L)
        && (request.m_pCache == nullptr || SetOpt(pEasy, CURLOPT_SHARE, request.m_pCache->Get()))
        && SetOpt(pEasy, CURLOPT_BUFFERSIZE, static_cast<long>(ReceiveBufferSize(request.m_bBinary)));
}

bool AddHeader(CNetRequest& request, const std::string& line)
{
    curl_slist* pList = curl_slist_append(request.m_pHeaders, line.c_str());
    if (pList == nullptr)
        return false;
    request.m_pHeaders = pList;
    return true;
}

// The session's headers, then "Name: value\r\n" lines as libcurl's list; false for a
// line that would break the request (a bare CR or LF, or no colon). A download says that
// it takes the bytes as they are: without a word, any encoding would be acceptable to
// the server.
bool SetUpHeaders(CURL* pEasy, CNetRequest& request, const CNetSession& session, std::string_view headers)
{
    if (request.m_bBinary && !AddHeader(request, "Accept-Encoding: identity"))
        return false;
    for (const std::string& line : session.m_headers) {
        if (!AddHeader(request, line))
            return false;
    }
    while (!headers.empty()) {
        const size_t nEnd = headers.find("\r\n");
        const std::string line(headers.substr(0, nEnd));
        headers.remove_prefix(nEnd == std::string_view::npos ? headers.size() : nEnd + 2);
        if (line.empty())
            continue;
        if (line.find_first_of("\r\n") != std::string::npos || line.find(':') == std::string::npos)
            return false;
        if (!AddHeader(request, line))
            return false;
    }
    return request.m_pHeaders == nullptr || SetOpt(pEasy, CURLOPT_HTTPHEADER, request.m_pHeaders);
}

// The user's cookies in the request's cookie engine, which sends them by the cookie rules
// on every hop; cookies the hops set join them for the request's redirects.
bool SetUpCookies(CURL* pEasy, const CNetSession& session)
{
    for (const std::string& line : session.m_cookieLines) {
        if (!SetOpt(pEasy, CURLOPT_COOKIELIST, line.c_str()))
            return false;
    }
    return true;
}

bool SetUpCallbacks(CURL* pEasy, CNetRequest& request)
{
    void* const pRequest = &request;
    return SetOpt(pEasy, CURLOPT_HEADERFUNCTION, &OnHeader)
        && SetOpt(pEasy, CURLOPT_HEADERDATA, pRequest)
        && SetOpt(pEasy, CURLOPT_WRITEFUNCTION, &OnBody)
        && SetOpt(pEasy, CURLOPT_WRITEDATA, pRequest)
        && SetOpt(pEasy, CURLOPT_DEBUGFUNCTION, &OnDebug)
        && SetOpt(pEasy, CURLOPT_DEBUGDATA, pRequest)
        && SetOpt(pEasy, CURLOPT_VERBOSE, 1L); // feeds OnDebug, which tells when the request went out
}

} // namespace

std::size_t ReceiveBufferSize(bool bBinary) noexcept
{
    return static_cast<std::size_t>(bBinary ? kBinaryReceiveBufferSize : kPageReceiveBufferSize);
}

bool IsServedScheme(Scheme scheme)
{
    return scheme == Scheme::Http || scheme == Scheme::Https || scheme == Scheme::Ftp;
}

bool SetUpRequest(CNetRequest& request, const CNetSession& session, const std::string& strHeaders, DWORD dwFlags)
{
    CURL* pEasy = request.m_pEasy;
    request.m_bBinary = (dwFlags & INTERNET_FLAG_TRANSFER_BINARY) != 0;
    return SetOpt(pEasy, CURLOPT_ERRORBUFFER, request.m_szCurlError)
        && SetOpt(pEasy, CURLOPT_URL, request.m_strUrl.c_str())
        && SetUpProtocol(pEasy, request, session, dwFlags)
        && SetUpConnection(pEasy, request, session)
        && SetUpHeaders(pEasy, request, session, strHeaders)
        && SetUpCookies(pEasy, session)
        && SetUpCallbacks(pEasy, request);
}

} // namespace afxnet::curl
