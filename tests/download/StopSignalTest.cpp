// Stopping from another thread: every download under way is aborted once, a download
// that begins after the stop is aborted as it begins, and one that has ended never is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "download/StopSignal.h"

namespace {

TEST(StopSignal, AbortsWhatRunsAndWhatComesLaterButNothingThatEnded)
{
    CStopSignal signal;
    std::atomic<int> nEnded{0}, nRunning{0}, nLater{0};
    { const CStopSignal::CAbortScope ended(signal, [&] { ++nEnded; }); }
    const CStopSignal::CAbortScope running(signal, [&] { ++nRunning; });
    EXPECT_FALSE(signal.IsStopRequested());

    std::thread([&] { signal.RequestStop(); }).join();
    EXPECT_TRUE(signal.IsStopRequested());
    EXPECT_EQ(nRunning, 1);
    EXPECT_EQ(nEnded, 0);

    const CStopSignal::CAbortScope later(signal, [&] { ++nLater; });
    EXPECT_EQ(nLater, 1);
}

TEST(StopSignal, ScopesComeAndGoWhileAnotherThreadStops)
{
    CStopSignal signal;
    std::atomic<int> nAborts{0};
    std::thread worker([&] {
        while (!signal.IsStopRequested())
            const CStopSignal::CAbortScope scope(signal, [&] { ++nAborts; });
        const CStopSignal::CAbortScope after(signal, [&] { ++nAborts; });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal.RequestStop();
    worker.join();
    EXPECT_GE(nAborts, 1) << "a scope begun after the stop is aborted as it begins";
}

} // namespace
