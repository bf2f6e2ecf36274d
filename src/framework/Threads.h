// Threads, a lock and a condition for programs that work on several things at once (the
// command line's --jobs). Implemented per backend: the standard library's on POSIX;
// Win32 calls on Windows, where this build's runtime has no std::thread and the oldest
// supported system, Windows XP, no condition variables.
#pragma once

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
    void NotifyOne();
    void NotifyAll();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// A thread running one function; it must be joined before it is destroyed.
class CWorkerThread {
public:
    // Raises std::system_error when no thread can be started.
    explicit CWorkerThread(std::function<void()> run);
    CWorkerThread(CWorkerThread&&) noexcept;
    CWorkerThread& operator=(CWorkerThread&&) noexcept;
    ~CWorkerThread();

    void Join();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
