/*
 * Settles whether a failed attempt is worth repeating and how long to wait before it, from the
 * error, the settings and any wait passed in as retryAfter.
 */
#include "RetryPolicy.h"

#include <cstdlib>

#include "HttpHeaderParsers.h"
#include "framework/InternetErrors.h"

namespace {

using std::chrono::milliseconds;

} // namespace

RetrySettings RetrySettings::FromEnvironment(unsigned nRetries)
{
    RetrySettings settings;
    settings.nRetries = nRetries;
    if (const char* pszWait = std::getenv("QUARN_RETRY_WAIT_MS")) {
        // A value that does not parse leaves the default first wait in place.
        if (const auto n = ParseHttpNumber(pszWait))
            settings.firstWait = milliseconds(*n);
    }
    return settings;
}

bool IsTransientInternetError(DWORD dwError)
{
    using namespace afxnet;
    return dwError == ERROR_INTERNET_TIMEOUT || dwError == ERROR_INTERNET_CANNOT_CONNECT
        || dwError == ERROR_INTERNET_CONNECTION_ABORTED || dwError == ERROR_INTERNET_CONNECTION_RESET;
}

bool IsTransientInternetError(const CInternetException& e)
{
    if (const auto* pProxy = dynamic_cast<const CProxyException*>(&e))
        return pProxy->m_fault.kind == afxnet::ProxyFault::Kind::Unreachable || IsTransientInternetError(e.m_dwError);
    return IsTransientInternetError(e.m_dwError);
}

milliseconds RetryWait(unsigned nRetry, std::optional<milliseconds> retryAfter, const RetrySettings& settings)
{
    milliseconds wait = settings.firstWait;
    // Doubling stops at the ceiling, so a large nRetry cannot overflow the wait: 1 s under a 10 s
    // ceiling gives 1, 2, 4, 8, then 10 s.
    for (unsigned i = 1; i < nRetry && wait < settings.longestWait; ++i)
        wait *= 2;
    if (wait > settings.longestWait)
        wait = settings.longestWait;
    // Applied after the ceiling, so retryAfter may exceed longestWait but never shortens the wait.
    if (retryAfter && *retryAfter > wait)
        wait = *retryAfter;
    return wait;
}
