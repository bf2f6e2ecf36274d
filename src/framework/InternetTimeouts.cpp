/*
 * Fills a set of time-outs from built-in defaults and environment variables, and changes single
 * ones later by option number. Both ways let only positive values in, so neither can turn a limit
 * into zero or a negative number.
 */
#include "InternetTimeouts.h"

#include "InternetApi.h"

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
    // The whole string must be one number: "5000" gives 5000, while "5s", " 5", "0", "-1" or a
    // value too large for long gives the default.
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

DWORD SetTimeoutByOption(CTimeouts& timeouts, DWORD dwOption, DWORD dwMilliseconds)
{
    // Where long has 32 bits, a value from 0x80000000 up turns negative here and is refused like
    // 0.
    const long nMs = static_cast<long>(dwMilliseconds);
    if (nMs <= 0)
        return ERROR_INTERNET_INTERNAL_ERROR;
    if (dwOption == INTERNET_OPTION_CONNECT_TIMEOUT)
        timeouts.nConnectMs = nMs;
    else if (dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT)
        timeouts.nStallMs = nMs;
    else
        return ERROR_INTERNET_INTERNAL_ERROR;
    return 0;
}

} // namespace afxnet
