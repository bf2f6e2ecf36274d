// The internet layer's error numbers without its calls (InternetApi.h), for code that
// only tells failures apart.
#pragma once

#include <string>

#include "Types.h"

namespace afxnet {

// WinINet's error numbers under WinINet's names, for the codes that code on either side
// of this layer tells apart.
enum : DWORD {
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_OPERATION_CANCELLED = 12017,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_INTERNET_CONNECTION_RESET = 12031,
    ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037,
    ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038,
    ERROR_INTERNET_INVALID_CA = 12045,
    ERROR_INTERNET_SEC_CERT_REV_FAILED = 12057,
    ERROR_HTTP_HEADER_NOT_FOUND = 12150,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_HTTP_REDIRECT_FAILED = 12156,
    ERROR_INTERNET_SECURE_CHANNEL_ERROR = 12157,
    ERROR_INTERNET_PROXY_SERVER_UNREACHABLE = 12165,
    ERROR_INTERNET_SEC_INVALID_CERT = 12169,
    ERROR_INTERNET_SEC_CERT_REVOKED = 12170,
    ERROR_INTERNET_SEC_CERT_ERRORS = 12175,
};

// A failure that was the proxy's rather than the server's, for its description.
struct ProxyFault {
    enum class Kind {
        None,
        Unreachable,     // the proxy refused the connection (ERROR_INTERNET_PROXY_SERVER_UNREACHABLE)
        NameNotResolved, // its name did not resolve (the same number)
        Silent,          // it took the connection and answered nothing in time (ERROR_INTERNET_TIMEOUT)
        Status,          // it answered a tunnel's CONNECT with dwStatus
    };
    Kind kind = Kind::None;
    std::string strHost; // the proxy's host, never its credentials
    unsigned nPort = 0;
    DWORD dwStatus = 0;
};

} // namespace afxnet
