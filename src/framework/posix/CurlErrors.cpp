#include "CurlErrors.h"

#include <cstring>

#include <openssl/x509_vfy.h>

#include "CurlHandles.h"
#include "framework/Exceptions.h"
#include "framework/InternetErrorTexts.h"

namespace afxnet {

namespace curl {

namespace {

struct CodeMapping {
    CURLcode result;
    DWORD dwError;
};

// Results whose code does not depend on what the request saw.
constexpr CodeMapping kFixedCodes[] = {
    {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
    {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_REDIRECT_FAILED},
    {CURLE_COULDNT_RESOLVE_PROXY, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_PROXY, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_SEND_ERROR, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_GOT_NOTHING, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_BAD_CONTENT_ENCODING, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_HTTP2, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_HTTP2_STREAM, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_SSL_ISSUER_ERROR, ERROR_INTERNET_SEC_CERT_ERRORS},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, ERROR_INTERNET_SEC_CERT_ERRORS},
    {CURLE_SSL_INVALIDCERTSTATUS, ERROR_INTERNET_SEC_CERT_ERRORS},
    {CURLE_SSL_CACERT_BADFILE, ERROR_INTERNET_SEC_CERT_ERRORS},
    {CURLE_SSL_CRL_BADFILE, ERROR_INTERNET_SEC_CERT_ERRORS},
    {CURLE_SSL_CONNECT_ERROR, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_ENGINE_NOTFOUND, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_ENGINE_SETFAILED, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_CERTPROBLEM, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_CIPHER, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_ENGINE_INITFAILED, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_USE_SSL_FAILED, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_SHUTDOWN_FAILED, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
    {CURLE_SSL_CLIENTCERT, ERROR_INTERNET_SECURE_CHANNEL_ERROR},
};

// OpenSSL's verdict on a server's certificate, as WinINet names the fault. OpenSSL checks
// the name with the chain (CurlTlsChecks); where it could not be told the name, libcurl
// checks it after the chain has held and leaves no verdict but its message about the
// "target host name".
DWORD CertificateError(long nVerifyResult, const char* pszCurlError)
{
    switch (nVerifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return ERROR_INTERNET_INVALID_CA;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case X509_V_ERR_CERT_REVOKED:
        return ERROR_INTERNET_SEC_CERT_REVOKED;
    default:
        return std::strstr(pszCurlError, "host name") != nullptr ? ERROR_INTERNET_SEC_CERT_CN_INVALID
                                                                   : ERROR_INTERNET_SEC_CERT_ERRORS;
    }
}

} // namespace

DWORD ErrorFromCurl(const CNetRequest& request, CURLcode result)
{
    switch (result) {
    case CURLE_OK:
        return 0;
    case CURLE_OUT_OF_MEMORY:
        AfxThrowMemoryException();
    case CURLE_WRITE_ERROR:
        if (request.m_bOutOfMemory)
            AfxThrowMemoryException();
        return ERROR_INTERNET_INTERNAL_ERROR;
    case CURLE_URL_MALFORMAT:
        return request.m_bRedirecting ? ERROR_HTTP_REDIRECT_FAILED : ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The scheme was checked before the request started, so this is either a
        // redirect to a scheme we do not follow or a reply in an HTTP version libcurl
        // does not speak.
        return request.m_bRedirecting ? ERROR_HTTP_REDIRECT_FAILED : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long nVerifyResult = X509_V_OK;
        curl_easy_getinfo(request.m_pEasy, CURLINFO_SSL_VERIFYRESULT, &nVerifyResult);
        return CertificateError(nVerifyResult, request.m_szCurlError);
    }
    case CURLE_RECV_ERROR:
        // A broken chunked framing surfaces as a receive error; it is the server's fault.
        if (std::strstr(request.m_szCurlError, "hunked") != nullptr)
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
        break;
    }
    for (const CodeMapping& mapping : kFixedCodes) {
        if (mapping.result == result)
            return mapping.dwError;
    }
    return ERROR_INTERNET_INTERNAL_ERROR;
}

} // namespace curl

BOOL GetErrorText(DWORD dwError, CString& strText)
{
    return AfxGetOwnInternetErrorText(dwError, strText);
}

} // namespace afxnet
