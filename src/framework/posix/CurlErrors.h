// libcurl's results in WinINet's numbering, and the texts this backend has for them.
//
//   12002 time-out                     12029 cannot connect
//   12004 internal error (fallback)    12030 connection aborted, body cut short, empty reply
//   12005 invalid URL                  12152 invalid server response
//   12006 unrecognised or no scheme    12156 redirect failure
//   12007 name not resolved            12157 TLS channel failure
//   12017 cancelled (session aborted)  12165 proxy unreachable (CurlProxy)
//   12037 certificate out of its dates 12170 certificate revoked
//   12038 certificate for another name 12175 other certificate failure
//   12045 certificate not trusted
#pragma once

#include <curl/curl.h>

#include "framework/InternetApi.h"
#include "framework/Types.h"

namespace afxnet::curl {

struct CNetRequest;

// The code for a finished transfer's result; 0 for success. What the request saw on the
// way (a redirect under way, a body it could not store) sharpens the answer. Raises
// CMemoryException when the transfer failed for want of memory.
DWORD ErrorFromCurl(const CNetRequest& request, CURLcode result);

} // namespace afxnet::curl
