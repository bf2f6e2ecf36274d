// The server's name checked by OpenSSL together with its chain, rather than by libcurl
// after it: OpenSSL then tells the faults in the order browsers name them (not trusted,
// another name, out of its dates), and the verdict says which one it was.
#pragma once

#include <curl/curl.h>

namespace afxnet::curl {

// libcurl's CURLOPT_SSL_CTX_FUNCTION; its user pointer is unused.
CURLcode OnSslContext(CURL* pEasy, void* pSslContext, void* pUser);

} // namespace afxnet::curl
