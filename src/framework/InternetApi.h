// The platform's internet layer in the shape of WinINet's handle API. The win32 backend
// forwards to WinINet; the posix backend implements it on libcurl. Functions that can
// fail return 0 or the WinINet-numbered error code.
#pragma once

#include "CString.h"
#include "InternetErrors.h"
#include "Types.h"

struct CNetOptions;

namespace afxnet {

using HINTERNET = void*;

enum class Scheme { Unknown, Http, Https, Ftp, Gopher, File };
enum class HandleKind { Other, HttpRequest, FtpFile, GopherFile };

constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
// A download: the bytes as the server sends them (never decoded, so that a range counts
// the file's own bytes), read in large blocks with a bounded store, fresh from the
// server and kept out of any cache.
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;

// Response headers by WinINet's numbers (HTTP_QUERY_*).
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_DATE = 9;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_RETRY_AFTER = 36;
constexpr DWORD HTTP_QUERY_ACCEPT_RANGES = 42;
constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 53;
constexpr DWORD HTTP_QUERY_ETAG = 54;

// A session's time-outs by WinINet's option numbers, in milliseconds: connecting, and
// the longest wait for the server's next byte.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

struct CrackedUrl {
    Scheme scheme = Scheme::Unknown;
    CString strHost; // file URLs: the host as the cracker gives it, empty when none
    // File URLs naming a local file: the path as the platform's cracker keeps it, with
    // its percent-escapes, and with any query or fragment, which only the extra-info
    // part of the cracked URL would have taken off.
    CString strPath;
};

// A session whose requests honour the run's options (proxy, headers, cookies).
DWORD OpenSession(LPCSTR pszAgent, const CNetOptions& options, HINTERNET* phSession);
// Canonicalises and splits a URL; false means "not parsed" and is no error.
bool CrackUrl(const CString& strUrl, CrackedUrl& cracked);
// Decodes a file URL's path part into a local path: the percent-escapes before the first
// '?' or '#', none after it; the path ends at its first NUL byte.
DWORD UnescapeFilePath(const CString& strPathPart, CString& strLocalPath);
// Sends the request for the URL exactly as given, with strHeaders ("Name: value\r\n"
// lines; empty for none, as for every page) added to it; returns once the response has
// begun.
DWORD OpenUrl(HINTERNET hSession, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
              HINTERNET* phRequest);
HandleKind QueryHandleKind(HINTERNET hRequest);
// Up to dwSize bytes of the body; *pdwRead == 0 at the end of the data.
DWORD ReadBody(HINTERNET hRequest, void* pBuffer, DWORD dwSize, DWORD* pdwRead);
// As ReadBody, but the bytes stay where the request holds them: *ppData points at up to
// dwMax of them, valid until the next read or the close of the request. A page is read
// so, with no copy between the request's buffer and the lines.
DWORD ReadBodyView(HINTERNET hRequest, DWORD dwMax, const char** ppData, DWORD* pdwRead);
// Reads and drops the rest of the body when it is at most dwMaxBytes and comes without a
// wait; true when the body then ended cleanly, so that closing the request leaves its
// connection for the next one. Closing a request before its body's end drops the
// connection, since the rest of the body would still come down it.
bool FinishBody(HINTERNET hRequest, DWORD dwMaxBytes) noexcept;
void CloseNetHandle(HINTERNET hInternet) noexcept;

// The final response's status code (after any redirects).
DWORD QueryStatusCode(HINTERNET hRequest, DWORD* pdwStatus);
// A header of the final response, by HTTP_QUERY_ number; ERROR_HTTP_HEADER_NOT_FOUND
// when it was not sent.
DWORD QueryHeader(HINTERNET hRequest, DWORD dwInfoLevel, CString& strValue);

// Callable from any thread while the session is open, but not during CloseNetHandle of
// it: every request of the session under way fails soon, and later ones at once.
// Returns true when that closed the session handle itself (it must not be closed again).
bool AbortSession(HINTERNET hSession) noexcept;

// Sets one of the session's time-outs (INTERNET_OPTION_*_TIMEOUT) for the requests it
// opens from then on.
DWORD SetTimeoutOption(HINTERNET hSession, DWORD dwOption, DWORD dwMilliseconds);

// False where ReadBody may end a body cut short as if it were whole, without an error
// (WinINet does for a cut length-delimited or chunked body).
bool ReportsCutBodies() noexcept;

// Why the session's latest OpenUrl failed, when the fault was the proxy's; Kind::None
// otherwise. The session's owner asks on the thread that called OpenUrl.
ProxyFault QueryProxyFault(HINTERNET hSession);
// The proxy a request went through as "host:port" (never its credentials); empty when
// it went straight to the server.
CString QueryProxy(HINTERNET hRequest);

// Text for an internet error code; FALSE when the platform has none.
BOOL GetErrorText(DWORD dwError, CString& strText);

} // namespace afxnet
