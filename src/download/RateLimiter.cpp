/*
 * Turns a byte rate into pauses by carrying one due time forward from block to block.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace {
constexpr std::size_t kSmallestBlock = 1024;
}

std::chrono::nanoseconds CRateLimiter::Account(std::uint64_t nBytes, Clock::time_point now)
{
    if (m_nBytesPerSecond == 0)
        return std::chrono::nanoseconds(0);
    const auto duration = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(nBytes) * 1e9 / static_cast<double>(m_nBytesPerSecond)));
    // Time already past is not saved up: at 1000 bytes/s, 500 bytes arriving 2 s after m_due make
    // it now plus 0.5 s.
    m_due = std::max(m_due, now) + duration;
    return std::max(m_due - now, Clock::duration::zero());
}

std::size_t CRateLimiter::BlockSize(std::size_t nBufferSize) const
{
    if (m_nBytesPerSecond == 0)
        return nBufferSize;
    const std::uint64_t nQuarter = std::max<std::uint64_t>(m_nBytesPerSecond / 4, kSmallestBlock);
    return static_cast<std::size_t>(std::min<std::uint64_t>(nQuarter, nBufferSize));
}
