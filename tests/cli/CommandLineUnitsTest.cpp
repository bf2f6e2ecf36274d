// The command line's own units, directly: the rate option's parser, the runner that
// keeps results in input order, and the text --json writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "JsonFormatter.h"
#include "OrderedJobRunner.h"
#include "ResolveOptions.h"
#include "framework/CodePage.h"

namespace {

struct RateRow {
    const char* text;
    std::optional<std::uint64_t> bytes;
};

// K is 1024 bytes and M 1024 times that; a fraction is allowed after a digit, so 1.5K is 1536. A
// rate below one byte is refused, so 0.5 fails like 0. 2000000000000000 would fit in 64 bits and
// is refused all the same, so the limit lies lower than the type's.
const RateRow kRates[] = {
    {"500", 500},           {"500K", 500 * 1024},     {"2m", 2 * 1024 * 1024}, {"1.5K", 1536},
    {"0.5", std::nullopt},  {"0", std::nullopt},      {"", std::nullopt},      {"K", std::nullopt},
    {".5K", std::nullopt},  {"5G", std::nullopt},     {"-1", std::nullopt},    {"1e3", std::nullopt},
    {"2000000000000000", std::nullopt},
};

TEST(ParseRate, TakesBytesKAndMAndNothingElse)
{
    for (const RateRow& row : kRates)
        EXPECT_EQ(ParseRate(row.text), row.bytes) << row.text;
}

TEST(OrderedJobRunner, HandsResultsOnInInputOrderWhateverOrderTheyEnd)
{
    std::vector<int> emitted;
    {
        // Four threads, with job 0 sleeping 30 ms and job 9 only 3, so later results can be ready
        // while earlier jobs still run.
        COrderedJobRunner<int, int> runner(
            4,
            [](const int& n) {
                // The early jobs end last.
                std::this_thread::sleep_for(std::chrono::milliseconds((10 - n) * 3));
                return n * n;
            },
            [&](int& result) { emitted.push_back(result); });
        for (int n = 0; n < 10; ++n)
            runner.Submit(n);
        runner.Finish();
    }
    EXPECT_EQ(emitted, (std::vector<int>{0, 1, 4, 9, 16, 25, 36, 49, 64, 81}));
}

TEST(OrderedJobRunner, NeverHoldsMoreThanTheWindow)
{
    std::atomic<int> nUnfinished{0};
    std::atomic<int> nMost{0};
    COrderedJobRunner<int, int> runner(
        2,
        [&](const int& n) {
            // Counts a job from its start until its result is handed on, so finished results
            // waiting their turn count too. The loop raises nMost to nNow; a failed exchange
            // reloads nSeen, so it stops when another thread has stored as much or more.
            const int nNow = ++nUnfinished;
            for (int nSeen = nMost; nNow > nSeen && !nMost.compare_exchange_weak(nSeen, nNow);) {
            }
            return n;
        },
        [&](int&) { --nUnfinished; },
        3);
    for (int n = 0; n < 50; ++n)
        runner.Submit(n);
    runner.Finish();
    EXPECT_LE(nMost.load(), 3);
}

TEST(JsonText, UsesUtf8AsItIsAndReadsOtherBytesInTheCodePage)
{
    AfxSetCodePageInForce(936);
    EXPECT_EQ(JsonText(CString("\xe4\xb8\xad")), "\xe4\xb8\xad") << "valid UTF-8 is taken as it is";
    EXPECT_EQ(JsonText(CString("\xd6\xd0")), "\xe4\xb8\xad") << "code page 936";
    EXPECT_EQ(JsonText(CString("x\x81.mp4")), "x\xef\xbf\xbd.mp4") << "an ASCII byte after a bad lead is read afresh";
    // The literals are split because b is a hex digit and would join the \xff escape.
    EXPECT_EQ(JsonText(CString("a\x81\xff" "b")), "a\xef\xbf\xbd" "b") << "a non-ASCII one goes with the lead";
    AfxSetCodePageInForce(1252);
    EXPECT_EQ(JsonText(CString("\x81\x9d\x80")), "\xc2\x81\xc2\x9d\xe2\x82\xac");
    AfxSetCodePageInForce(65001);
    EXPECT_EQ(JsonText(CString("a\xc3(")), "a\xef\xbf\xbd(");
}

} // namespace
