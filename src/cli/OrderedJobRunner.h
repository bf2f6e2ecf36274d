// Runs jobs on up to N threads and hands their results on strictly in submission
// order, each as soon as it and every earlier one are done. At most W jobs (the
// window, N unless given) are unfinished or waiting to be handed on at any moment, so
// memory stays bounded by W however many jobs come in. A window wider than N keeps the
// threads busy while one long job holds the results after it back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/Threads.h"

template <class TInput, class TResult>
class COrderedJobRunner {
public:
    using Work = std::function<TResult(const TInput&)>; // must not throw
    using Emit = std::function<void(TResult&)>;         // called one at a time, in order

    COrderedJobRunner(unsigned nJobs, Work work, Emit emit, unsigned nWindow = 0)
        : m_nJobs(nJobs == 0 ? 1 : nJobs), m_nWindow(nWindow < m_nJobs ? m_nJobs : nWindow), m_work(std::move(work)),
          m_emit(std::move(emit))
    {
    }
    COrderedJobRunner(const COrderedJobRunner&) = delete;
    COrderedJobRunner& operator=(const COrderedJobRunner&) = delete;
    ~COrderedJobRunner() { Finish(); }

    // Queues a job; blocks while the window is full.
    void Submit(TInput input)
    {
        std::unique_lock lock(m_mutex);
        m_cvSpace.Wait(lock, [this] { return m_nNext - m_nHead < m_nWindow; });
        if (m_bAbandoned)
            return;
        m_window.push_back({input, std::nullopt});
        m_pending.emplace_back(m_nNext++, std::move(input));
        // Threads start only as work arrives, so a large N costs nothing for few jobs.
        if (m_nIdle == 0 && m_workers.size() < m_nJobs)
            StartWorker();
        m_cvWork.NotifyOne();
    }

    // Hands on at once, in order, every result not handed on yet, with unfinished(input)
    // for each job not done; nothing is handed on after it. For a program that ends now
    // and must still say what it has; the threads are left running.
    void Abandon(const Work& unfinished)
    {
        std::unique_lock lock(m_mutex);
        if (m_bAbandoned)
            return;
        m_bAbandoned = true;
        for (CJobEntry& entry : m_window) {
            if (!entry.result)
                entry.result.emplace(unfinished(entry.input));
            m_emit(*entry.result);
        }
        m_window.clear();
        m_pending.clear();
        m_nHead = m_nNext;
        m_cvSpace.NotifyAll();
    }

    // Waits until every submitted job's result has been handed on; ends the threads.
    void Finish()
    {
        {
            std::unique_lock lock(m_mutex);
            m_cvSpace.Wait(lock, [this] { return m_nHead == m_nNext; });
            m_bStopping = true;
        }
        m_cvWork.NotifyAll();
        for (CWorkerThread& worker : m_workers)
            worker.Join();
        m_workers.clear();
    }

private:
    void StartWorker()
    {
        try {
            m_workers.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            // Out of threads: the ones running share the work.
            if (m_workers.empty())
                throw;
        }
    }

    void WorkerLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_nIdle;
            m_cvWork.Wait(lock, [this] { return !m_pending.empty() || m_bStopping; });
            --m_nIdle;
            if (m_pending.empty())
                return;
            auto [nSeq, input] = std::move(m_pending.front());
            m_pending.pop_front();

            lock.unlock();
            TResult result = m_work(input);
            lock.lock();
            if (m_bAbandoned)
                continue;

            m_window[static_cast<size_t>(nSeq - m_nHead)].result.emplace(std::move(result));
            bool bHanded = false;
            while (!m_window.empty() && m_window.front().result.has_value()) {
                m_emit(*m_window.front().result);
                m_window.pop_front();
                ++m_nHead;
                bHanded = true;
            }
            // The submitter is woken once half the window is free (or all is done), not
            // for every result: a wake-up a job costs more than a short page itself.
            if (bHanded && m_nNext - m_nHead <= m_nWindow / 2)
                m_cvSpace.NotifyAll();
        }
    }

    const unsigned m_nJobs;
    const unsigned m_nWindow;
    Work m_work;
    Emit m_emit;

    CCriticalSection m_mutex;
    CConditionVariable m_cvWork; // jobs queued or stopping
    CConditionVariable m_cvSpace; // the window moved on
    std::deque<std::pair<std::uint64_t, TInput>> m_pending;
    struct CJobEntry {
        TInput input; // kept for Abandon
        std::optional<TResult> result;
    };
    std::deque<CJobEntry> m_window; // jobs from m_nHead on
    std::uint64_t m_nHead = 0; // first job not yet handed on
    std::uint64_t m_nNext = 0; // next job's number
    unsigned m_nIdle = 0;
    bool m_bStopping = false;
    bool m_bAbandoned = false;
    std::vector<CWorkerThread> m_workers;
};
