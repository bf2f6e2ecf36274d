/*
 * Turns WinINet and socket error codes into the numbers that the backend returns. On a failed send
 * InternetErrorOf has to come first and CertificateFault second: 12175 means a failed decoding on
 * the way in but a certificate fault on the way out, and the reverse order would turn the second
 * into an invalid answer. Neither keeps any state, and codes that they do not handle pass
 * unchanged.
 */
#include "WinInetErrors.h"

#include <vector>

namespace afxnet::wininet {

namespace {

// Which faults a certificate had, in INTERNET_OPTION_SECURITY_FLAGS once the request
// asked for them all (INTERNET_ERROR_MASK_COMBINED_SEC_CERT); not in the SDK's headers.
constexpr DWORD kFlagInvalidCa = 0x01000000;
constexpr DWORD kFlagInvalidCn = 0x02000000;
constexpr DWORD kFlagInvalidDate = 0x04000000;
// WinINet's number for a compressed answer that does not decode.
constexpr DWORD kDecodingFailed = 12175;

bool IsCertificateFault(DWORD dwError)
{
    switch (dwError) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
        return true;
    default:
        return false;
    }
}

} // namespace

DWORD InternetErrorOf(DWORD dwError)
{
    switch (dwError) {
    case WSAETIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case WSAECONNRESET:
        return ERROR_INTERNET_CONNECTION_RESET;
    case WSAECONNABORTED:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case kDecodingFailed:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE; // as libcurl's bad content encoding
    default:
        return dwError;
    }
}

DWORD CertificateFault(::HINTERNET hRequest, DWORD dwError)
{
    if (!IsCertificateFault(dwError))
        return dwError;
    DWORD dwFlags = 0;
    DWORD dwLength = sizeof dwFlags;
    // The flags can name several faults at once: 0x05000000, an invalid CA and an invalid date,
    // gives ERROR_INTERNET_INVALID_CA because that test comes first.
    if (::InternetQueryOptionA(hRequest, INTERNET_OPTION_SECURITY_FLAGS, &dwFlags, &dwLength)) {
        if (dwFlags & kFlagInvalidCa)
            return ERROR_INTERNET_INVALID_CA;
        if (dwFlags & kFlagInvalidCn)
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        if (dwFlags & kFlagInvalidDate)
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    }
    // Reached when the query fails or none of the three flags is set: a code that already names
    // one fault stands.
    switch (dwError) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
        return dwError;
    default:
        return kOtherCertificateFault;
    }
}

} // namespace afxnet::wininet
