// Opening a request: http and https made step by step, so that the request's limits are
// on its own handle before it is sent (Wine takes them from nowhere else), with the
// redirects followed here, at most ten and only to http and https, each hop's request
// headers made anew; anything else through InternetOpenUrlA.
#pragma once

#include <memory>

#include "WinInetHandles.h"
#include "framework/CString.h"

namespace afxnet::wininet {

// A page (no INTERNET_FLAG_TRANSFER_BINARY) asks for compression and runs within the
// session's total limit; a download asks for the bytes as they are and has no total.
DWORD OpenRequest(CSession& session, const CString& strUrl, const CString& strHeaders, DWORD dwFlags,
                  std::unique_ptr<CRequest>& pRequest);

// Up to dwSize bytes of the body; a page's read returns what has arrived rather than
// wait for a full buffer, so that its total limit is looked at between reads.
DWORD ReadRequest(CRequest& request, void* pBuffer, DWORD dwSize, DWORD* pdwRead);

} // namespace afxnet::wininet
