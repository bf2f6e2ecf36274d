// Asking downloads to stop, from any thread (Ctrl+C): a flag they look at, and for each
// download under way a way to cut short what it waits for. Built on atomics alone, so
// that it also builds where the runtime has no mutex (MinGW's win32 threads).
#pragma once

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class CStopSignal {
public:
    CStopSignal() = default;
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // Sets the flag and runs every abort registered now, on the calling thread.
    void RequestStop() noexcept;
    bool IsStopRequested() const noexcept { return m_bStopped.load(); }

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
    void Lock() const noexcept;
    void Unlock() const noexcept { m_lock.clear(std::memory_order_release); }

    std::atomic<bool> m_bStopped{false};
    mutable std::atomic_flag m_lock = ATOMIC_FLAG_INIT; // guards the two below; held briefly
    unsigned long m_nNextId = 0;
    std::vector<std::pair<unsigned long, std::function<void()>>> m_aborts;
};
