// WinINet's connections per server, which the first session raises for the whole
// process: its own two a server would queue a file's extra connections. Wine's WinINet
// keeps the numbers without enforcing them, so they are read back here.
#include <windows.h>

#include <gtest/gtest.h>

#include "framework/Internet.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace {

TEST(WinInetLimits, TheFirstSessionAllowsSixteenConnectionsToAServer)
{
    const CInternetSession session("quarn-test");
    for (const DWORD dwOption :
         {DWORD{INTERNET_OPTION_MAX_CONNS_PER_SERVER}, DWORD{INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}}) {
        DWORD dwMost = 0;
        DWORD dwSize = sizeof dwMost;
        ASSERT_TRUE(::InternetQueryOptionA(nullptr, dwOption, &dwMost, &dwSize)) << dwOption;
        EXPECT_EQ(dwMost, 16u) << dwOption;
    }
}

} // namespace
