#include "RetryPolicy.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "HttpDate.h"
#include "framework/InternetApi.h"

namespace {

using std::chrono::milliseconds;

} // namespace

RetrySettings RetrySettings::FromEnvironment(unsigned nRetries)
{
    RetrySettings settings;
    settings.nRetries = nRetries;
    if (const char* pszWait = std::getenv("QUARN_RETRY_WAIT_MS")) {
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

std::optional<milliseconds> ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (const auto nSeconds = ParseHttpNumber(value)) {
        // Anything beyond a day is as good as a day: the answer is "not now" either way.
        return milliseconds(std::min<long long>(*nSeconds, 86'400) * 1000);
    }
    const auto when = ParseHttpDate(value);
    if (!when)
        return std::nullopt;
    const auto wait = std::chrono::ceil<milliseconds>(*when - now);
    return wait.count() > 0 ? wait : milliseconds(0);
}

milliseconds RetryWait(unsigned nRetry, std::optional<milliseconds> retryAfter, const RetrySettings& settings)
{
    milliseconds wait = settings.firstWait;
    for (unsigned i = 1; i < nRetry && wait < settings.longestWait; ++i)
        wait *= 2;
    if (wait > settings.longestWait)
        wait = settings.longestWait;
    if (retryAfter && *retryAfter > wait)
        wait = *retryAfter;
    return wait;
}
