#include "CurlTlsChecks.h"

#include <memory>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace afxnet::curl {

namespace {

// The host the connection is made for: the hop's, as libcurl keeps it while it connects.
std::string HostOfHop(CURL* pEasy)
{
    char* pszUrl = nullptr;
    if (curl_easy_getinfo(pEasy, CURLINFO_EFFECTIVE_URL, &pszUrl) != CURLE_OK || pszUrl == nullptr)
        return {};
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> pUrl(curl_url(), &curl_url_cleanup);
    char* pszHost = nullptr;
    if (!pUrl || curl_url_set(pUrl.get(), CURLUPART_URL, pszUrl, 0) != CURLUE_OK
        || curl_url_get(pUrl.get(), CURLUPART_HOST, &pszHost, 0) != CURLUE_OK)
        return {};
    std::string host = pszHost;
    curl_free(pszHost);
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    return host;
}

} // namespace

CURLcode OnSslContext(CURL* pEasy, void* pSslContext, void*)
{
    const std::string host = HostOfHop(pEasy);
    if (host.empty())
        return CURLE_OK; // libcurl still checks the name itself
    X509_VERIFY_PARAM* pParam = SSL_CTX_get0_param(static_cast<SSL_CTX*>(pSslContext));
    // An address is no name: it must stand among the certificate's addresses.
    if (X509_VERIFY_PARAM_set1_ip_asc(pParam, host.c_str()) == 1)
        return CURLE_OK;
    return X509_VERIFY_PARAM_set1_host(pParam, host.c_str(), host.size()) == 1 ? CURLE_OK : CURLE_OUT_OF_MEMORY;
}

} // namespace afxnet::curl
