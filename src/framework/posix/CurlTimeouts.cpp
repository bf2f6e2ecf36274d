/*
 * Builds the time-outs from the environment, each falling back separately on its CTimeouts
 * default, so one bad value leaves the others in force.
 */
#include "CurlTimeouts.h"

#include <cstdlib>

namespace afxnet::curl {

namespace {

long MillisecondsFromEnvironment(const char* pszName, long nDefault)
{
    const char* pszValue = std::getenv(pszName);
    if (pszValue == nullptr || *pszValue == '\0')
        return nDefault;
    char* pEnd = nullptr;
    const long nValue = std::strtol(pszValue, &pEnd, 10);
    // The whole text must be a positive decimal number: "1500" gives 1500, while "15s", "0" and
    // "-5" give the default.
    return (*pEnd == '\0' && nValue > 0) ? nValue : nDefault;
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

} // namespace afxnet::curl
