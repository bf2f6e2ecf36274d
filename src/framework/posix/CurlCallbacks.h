// What libcurl calls while a transfer moves: each callback's user pointer is the
// CNetRequest, whose state they keep (response progress, body bytes, the stall clock).
#pragma once

#include <cstddef>

#include <curl/curl.h>

namespace afxnet::curl {

// A response header line: tells interim responses, redirects and the final head apart.
size_t OnHeader(char* pData, size_t nSize, size_t nItems, void* pUser);
// Body bytes: kept until the reader takes them.
size_t OnBody(char* pData, size_t nSize, size_t nItems, void* pUser);
// Protocol traffic: marks when the request went out and that bytes arrive.
int OnDebug(CURL*, curl_infotype type, char*, size_t, void* pUser);

} // namespace afxnet::curl
