// Keeps one download at or under a number of bytes per second: after each block it
// says how long to pause so that the bytes so far have not come faster than the limit.
// A slow stretch earns no credit for a later burst.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class CRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // 0: no limit.
    explicit CRateLimiter(std::uint64_t nBytesPerSecond) : m_nBytesPerSecond(nBytesPerSecond) {}

    // nBytes more have arrived at now; the pause before reading on.
    std::chrono::nanoseconds Account(std::uint64_t nBytes, Clock::time_point now);
    // How much to ask for at a time: about a quarter second's worth under a limit, so
    // that the pauses stay short and even; nBufferSize without one.
    std::size_t BlockSize(std::size_t nBufferSize) const;

private:
    std::uint64_t m_nBytesPerSecond;
    Clock::time_point m_due{}; // when the bytes so far may all have arrived
};
