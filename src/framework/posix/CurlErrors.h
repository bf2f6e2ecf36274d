// libcurl's results in WinINet's numbering, and the texts this backend has for them.
//
//   12002 time-out                     12029 cannot connect
//   12004 internal error (fallback)    12030 connection aborted, body cut short, empty reply
//   12005 invalid URL                  12152 invalid server response
//   12006 unrecognised or no scheme    12156 redirect failure
//   12007 name not resolved            12157 TLS channel failure
//   12017 cancelled (session aborted)  12175 certificate verification failure
#pragma once

#include <curl/curl.h>

#include "framework/Types.h"

namespace afxnet::curl {

struct CNetRequest;

// WinINet's names, so that both backends' codes read alike.
enum : DWORD {
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_HTTP_REDIRECT_FAILED = 12156,
    ERROR_INTERNET_SECURE_CHANNEL_ERROR = 12157,
    ERROR_INTERNET_SEC_CERT_ERRORS = 12175,
};

// The code for a finished transfer's result; 0 for success. What the request saw on the
// way (a redirect under way, a body it could not store) sharpens the answer. Raises
// CMemoryException when the transfer failed for want of memory.
DWORD ErrorFromCurl(const CNetRequest& request, CURLcode result);

} // namespace afxnet::curl
