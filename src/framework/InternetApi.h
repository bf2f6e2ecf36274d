// The platform's internet layer in the shape of WinINet's handle API. The win32 backend
// forwards to WinINet; the posix backend implements it on libcurl. Functions that can
// fail return 0 or the WinINet-numbered error code.
#pragma once

#include "CString.h"
#include "Types.h"

namespace afxnet {

using HINTERNET = void*;

enum class Scheme { Unknown, Http, Https, Ftp, Gopher, File };
enum class HandleKind { Other, HttpRequest, FtpFile, GopherFile };

constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;

struct CrackedUrl {
    Scheme scheme = Scheme::Unknown;
    CString strPath; // path part as written, percent-escapes still in; no query or fragment
};

DWORD OpenSession(LPCSTR pszAgent, HINTERNET* phSession);
// Canonicalises and splits a URL; false means "not parsed" and is no error.
bool CrackUrl(const CString& strUrl, CrackedUrl& cracked);
// Decodes a file URL's path part into a local path.
DWORD UnescapeFilePath(const CString& strPathPart, CString& strLocalPath);
// Sends the request for the URL exactly as given; returns once the response has begun.
DWORD OpenUrl(HINTERNET hSession, const CString& strUrl, DWORD dwFlags, HINTERNET* phRequest);
HandleKind QueryHandleKind(HINTERNET hRequest);
// Up to dwSize bytes of the body; *pdwRead == 0 at the end of the data.
DWORD ReadBody(HINTERNET hRequest, void* pBuffer, DWORD dwSize, DWORD* pdwRead);
void CloseNetHandle(HINTERNET hInternet) noexcept;

// Text for an internet error code; FALSE when the platform has none.
BOOL GetErrorText(DWORD dwError, CString& strText);

} // namespace afxnet
