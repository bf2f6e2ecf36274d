#include "InternetTimeouts.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace afxnet {

namespace {

long MillisecondsFromEnvironment(const char* pszName, long nDefault)
{
    const char* pszValue = std::getenv(pszName);
    if (pszValue == nullptr || *pszValue == '\0')
        return nDefault;
    const char* const pEnd = pszValue + std::strlen(pszValue);
    long nValue = 0;
    const auto [pStop, error] = std::from_chars(pszValue, pEnd, nValue);
    return (error == std::errc() && pStop == pEnd && nValue > 0) ? nValue : nDefault;
}

} // namespace

CTimeouts TimeoutsFromEnvironment()
{
    const CTimeouts defaults;
    CTimeouts timeouts;
    timeouts.nConnectMs = MillisecondsFromEnvironment("QUARN_CONNECT_TIMEOUT_MS", defaults.nConnectMs);
    timeouts.nStallMs = MillisecondsFromEnvironment("QUARN_STALL_TIMEOUT_MS", defaults.nStallMs);
    timeouts.nTotalMs = MillisecondsFromEnvironment("QUARN_TOTAL_TIMEOUT_MS", defaults.nTotalMs);
    return timeouts;
}

} // namespace afxnet
