// The runner of --jobs: results in input order, a bounded window, and handing on results
// when the program must end before its jobs do (what is done goes out in order, what is
// not is described from its input, and nothing comes after).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OrderedJobRunner.h"

namespace {

using namespace std::chrono_literals;

TEST(OrderedJobRunner, HandsResultsOnInInputOrderWhateverOrderTheyEnd)
{
    std::vector<int> emitted;
    {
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

// Jobs "slow" and "hold" run until released; every other job is done at once.
class Jobs {
public:
    std::string Run(const std::string& input)
    {
        std::unique_lock lock(m_mutex);
        if (input == "slow" || input == "hold") {
            m_started.push_back(input);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bReleased; });
        }
        ++m_nDone;
        m_changed.notify_all();
        return "done:" + input;
    }
    void Emit(const std::string& result)
    {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back(result);
    }
    // True once count jobs are done; the wait is bounded.
    bool WaitDone(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_nDone >= count; });
    }
    // True once the blocking job named input runs; the wait is bounded.
    bool WaitStarted(const std::string& input)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] {
            return std::find(m_started.begin(), m_started.end(), input) != m_started.end();
        });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }
    std::vector<std::string> Emitted()
    {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_started;
    bool m_bReleased = false;
    int m_nDone = 0;
    std::vector<std::string> m_emitted;
};

TEST(OrderedJobRunner, AbandonHandsOnWhatIsDoneInOrderAndTheRestFromTheirInput)
{
    Jobs jobs;
    {
        // Two threads and room for all the jobs: one thread is kept by "slow", so "after"
        // and then "hold" run on the other, which takes "hold" only once it has stored
        // the result of "after".
        COrderedJobRunner<std::string, std::string> runner(
            2, [&](const std::string& input) { return jobs.Run(input); },
            [&](std::string& result) { jobs.Emit(result); }, 8);
        // Ends the blocking jobs before the runner waits for its threads, also when a check fails.
        const std::unique_ptr<Jobs, void (*)(Jobs*)> release(&jobs, [](Jobs* pJobs) { pJobs->Release(); });
        runner.Submit("first");
        ASSERT_TRUE(jobs.WaitDone(1));
        runner.Submit("slow");
        ASSERT_TRUE(jobs.WaitStarted("slow"));
        runner.Submit("after");
        runner.Submit("hold");
        ASSERT_TRUE(jobs.WaitStarted("hold"));
        EXPECT_EQ(jobs.Emitted(), (std::vector<std::string>{"done:first"})) << "held back behind the slow job";

        runner.Abandon([](const std::string& input) { return "cut:" + input; });
        const std::vector<std::string> expected{"done:first", "cut:slow", "done:after", "cut:hold"};
        EXPECT_EQ(jobs.Emitted(), expected);

        runner.Submit("late");
        jobs.Release();
        runner.Finish();
        EXPECT_TRUE(jobs.WaitDone(4));
        EXPECT_EQ(jobs.Emitted(), expected) << "nothing is handed on after Abandon";
    }
}

} // namespace
