// How long a download pauses to keep to its rate.
#include <gtest/gtest.h>

#include "download/RateLimiter.h"

namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, PausesToTheRateAndGivesNoCreditForSlowStretches)
{
    CRateLimiter limiter(1000);
    const auto t0 = CRateLimiter::Clock::now();
    EXPECT_EQ(limiter.Account(500, t0), 500ms);
    EXPECT_EQ(limiter.Account(500, t0 + 500ms), 500ms);
    // Ten idle seconds later a burst is still held to the rate.
    EXPECT_EQ(limiter.Account(2000, t0 + 10s), 2000ms);
    EXPECT_EQ(limiter.BlockSize(256 * 1024), 1024u);
    EXPECT_EQ(CRateLimiter(4 << 20).BlockSize(256 * 1024), 256u * 1024);
    EXPECT_EQ(CRateLimiter(0).Account(1 << 30, t0), 0ms);
}

} // namespace
