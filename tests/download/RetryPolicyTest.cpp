// Which failures are tried again and how long each wait is.
#include <gtest/gtest.h>

#include "download/RetryPolicy.h"

namespace {

using namespace std::chrono_literals;

TEST(RetryPolicy, WaitsLongerEachTimeAndAsLongAsTheServerAsks)
{
    RetrySettings settings;
    settings.firstWait = 1000ms;
    settings.longestWait = 5000ms;
    EXPECT_EQ(RetryWait(1, std::nullopt, settings), 1000ms);
    EXPECT_EQ(RetryWait(2, std::nullopt, settings), 2000ms);
    EXPECT_EQ(RetryWait(3, std::nullopt, settings), 4000ms);
    EXPECT_EQ(RetryWait(4, std::nullopt, settings), 5000ms);
    EXPECT_EQ(RetryWait(40, std::nullopt, settings), 5000ms);
    EXPECT_EQ(RetryWait(1, 3000ms, settings), 3000ms);
    EXPECT_EQ(RetryWait(3, 3000ms, settings), 4000ms);

    for (const DWORD dwError : {12002u, 12029u, 12030u, 12031u})
        EXPECT_TRUE(IsTransientInternetError(dwError)) << dwError;
    for (const DWORD dwError : {12005u, 12007u, 12152u, 12156u, 12175u})
        EXPECT_FALSE(IsTransientInternetError(dwError)) << dwError;

    // A proxy that refuses is as a server that refuses; one whose name does not resolve is not.
    using Kind = afxnet::ProxyFault::Kind;
    EXPECT_TRUE(IsTransientInternetError(CProxyException(12165, {Kind::Unreachable, "proxy.test", 3128, 0})));
    EXPECT_FALSE(IsTransientInternetError(CProxyException(12165, {Kind::NameNotResolved, "proxy.test", 3128, 0})));
    EXPECT_TRUE(IsTransientInternetError(CProxyException(12002, {Kind::Silent, "proxy.test", 3128, 0})));
    EXPECT_FALSE(IsTransientInternetError(CInternetException(12165)));
}

} // namespace
