// Threads, a lock and a condition for programs that work on several things at once (the
// command line's --jobs). Implemented per backend: the standard library's on POSIX;
// Win32 calls on Windows, where this build's runtime has no std::thread and the oldest
// supported system, Windows XP, no condition variables.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// A lock for std::unique_lock and std::lock_guard.
class CCriticalSection {
public:
    CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection();

    void lock();
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// Threads wait here, holding the lock, until another thread notifies them.
class CConditionVariable {
public:
    CConditionVariable();
    CConditionVariable(const CConditionVariable&) = delete;
    CConditionVariable& operator=(const CConditionVariable&) = delete;
    ~CConditionVariable();

    // Releases the lock while waiting and holds it again on return; may return without
    // a notification, so callers wait for a condition.
    void Wait(std::unique_lock<CCriticalSection>& lock);
    template <class Predicate>
    void Wait(std::unique_lock<CCriticalSection>& lock, Predicate bReady)
    {
        while (!bReady())
            Wait(lock);
    }
    // As Wait, for at most the time given; false when the time ran out.
    bool WaitFor(std::unique_lock<CCriticalSection>& lock, std::chrono::milliseconds timeout);
    // Waits until the condition holds or the time runs out; returns the condition.
    template <class Predicate>
    bool WaitFor(std::unique_lock<CCriticalSection>& lock, std::chrono::milliseconds timeout, Predicate bReady)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!bReady()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero() || !WaitFor(lock, left))
                return bReady();
        }
        return true;
    }
    void NotifyOne();
    void NotifyAll();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// A thread running one function; it must be joined or detached before it is destroyed.
class CWorkerThread {
public:
    CWorkerThread() noexcept; // no thread
    // Raises std::system_error when no thread can be started.
    explicit CWorkerThread(std::function<void()> run);
    CWorkerThread(CWorkerThread&&) noexcept;
    CWorkerThread& operator=(CWorkerThread&&) noexcept;
    ~CWorkerThread();

    bool Joinable() const noexcept;
    void Join();
    // Lets the thread run on by itself, to the end of the process at the most.
    void Detach();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
