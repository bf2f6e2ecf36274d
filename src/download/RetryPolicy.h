// Which failures are worth another attempt and how long to wait before it: waits that
// double from the first, up to a ceiling, and never shorter than the server's own
// Retry-After.
#pragma once

#include <chrono>
#include <optional>

#include "framework/Exceptions.h"
#include "framework/Types.h"

struct RetrySettings {
    unsigned nRetries = 5;
    std::chrono::milliseconds firstWait{1000};
    std::chrono::milliseconds longestWait{60'000};
    // A server that asks for a longer pause is not retried: the download fails at once
    // rather than sit idle for longer.
    std::chrono::milliseconds longestRetryAfter{600'000};

    // The defaults, with the first wait from QUARN_RETRY_WAIT_MS when that holds a whole
    // number of milliseconds (tests shorten the waits with it).
    static RetrySettings FromEnvironment(unsigned nRetries);
};

// Time-outs and cut, reset or refused connections (the internet layer's codes).
bool IsTransientInternetError(DWORD dwError);
// The same for a failure as raised: a proxy that refused the connection counts as a
// server that refused it; one whose name did not resolve, as a server's name, does not.
bool IsTransientInternetError(const CInternetException& e);

// The wait before retry nRetry (1 for the first).
std::chrono::milliseconds RetryWait(unsigned nRetry, std::optional<std::chrono::milliseconds> retryAfter,
                                    const RetrySettings& settings);
