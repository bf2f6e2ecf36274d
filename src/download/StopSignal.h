// Asking downloads to stop, from any thread (Ctrl+C): a flag they look at, a pause that
// a stop cuts short, and for each download under way a way to cut short what it waits
// for on the network.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "framework/Threads.h"

class CStopSignal {
public:
    CStopSignal() = default;
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // Sets the flag, runs every abort registered now (on the calling thread) and ends
    // every pause.
    void RequestStop() noexcept;
    bool IsStopRequested() const noexcept { return m_bStopped.load(); }
    // Pauses for the duration unless a stop comes first; true when one has come.
    bool WaitFor(std::chrono::nanoseconds duration) const;

    // Runs abort when a stop is requested while the object lives (at once when one
    // was requested before); once it is gone, abort is never called again.
    class CAbortScope {
    public:
        CAbortScope(CStopSignal& signal, std::function<void()> abort);
        ~CAbortScope();
        CAbortScope(const CAbortScope&) = delete;
        CAbortScope& operator=(const CAbortScope&) = delete;

    private:
        CStopSignal& m_signal;
        unsigned long m_nId;
    };

private:
    std::atomic<bool> m_bStopped{false}; // set only under m_lock, so no pause misses it
    mutable CCriticalSection m_lock;     // guards the two below; held briefly
    mutable CConditionVariable m_stopped;
    unsigned long m_nNextId = 0;
    std::vector<std::pair<unsigned long, std::function<void()>>> m_aborts;
};
