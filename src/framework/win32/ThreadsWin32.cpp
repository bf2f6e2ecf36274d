// Windows XP has no condition variables: each waiting thread waits on an event of its
// own, queued in arrival order, which a notification sets. An event set before its
// thread begins to wait stays set, so no notification is lost between the release of
// the lock and the wait.
#include <windows.h>

#include <process.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <system_error>

#include "framework/Threads.h"

namespace {

[[noreturn]] void ThrowLastError()
{
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
}

// Closes its handle on every path.
class CHandle {
public:
    explicit CHandle(HANDLE h) : m_h(h) {}
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    ~CHandle()
    {
        if (m_h != nullptr)
            ::CloseHandle(m_h);
    }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

} // namespace

struct CCriticalSection::Impl {
    Impl() { ::InitializeCriticalSection(&section); }
    ~Impl() { ::DeleteCriticalSection(&section); }
    CRITICAL_SECTION section;
};

CCriticalSection::CCriticalSection() : m_pImpl(std::make_unique<Impl>()) {}
CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::lock()
{
    ::EnterCriticalSection(&m_pImpl->section);
}

void CCriticalSection::unlock()
{
    ::LeaveCriticalSection(&m_pImpl->section);
}

struct CConditionVariable::Impl {
    CCriticalSection guard; // for the queue: notifications may come without the caller's lock
    std::deque<HANDLE> waiters;
};

CConditionVariable::CConditionVariable() : m_pImpl(std::make_unique<Impl>()) {}
CConditionVariable::~CConditionVariable() = default;

void CConditionVariable::Wait(std::unique_lock<CCriticalSection>& lock)
{
    WaitFor(lock, std::chrono::milliseconds(INFINITE));
}

bool CConditionVariable::WaitFor(std::unique_lock<CCriticalSection>& lock, std::chrono::milliseconds timeout)
{
    const CHandle event(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (event.Get() == nullptr)
        ThrowLastError();
    {
        std::lock_guard queueLock(m_pImpl->guard);
        m_pImpl->waiters.push_back(event.Get());
    }
    lock.unlock();
    const DWORD dwMs = timeout.count() >= INFINITE ? INFINITE : static_cast<DWORD>(timeout.count());
    bool bNotified = ::WaitForSingleObject(event.Get(), dwMs) == WAIT_OBJECT_0;
    if (!bNotified) {
        // Out of the queue before the event goes; a notification that took it from
        // there in the meantime counts.
        std::lock_guard queueLock(m_pImpl->guard);
        auto& waiters = m_pImpl->waiters;
        const auto it = std::find(waiters.begin(), waiters.end(), event.Get());
        if (it != waiters.end())
            waiters.erase(it);
        else
            bNotified = true;
    }
    lock.lock();
    return bNotified;
}

void CConditionVariable::NotifyOne()
{
    std::lock_guard queueLock(m_pImpl->guard);
    if (!m_pImpl->waiters.empty()) {
        ::SetEvent(m_pImpl->waiters.front());
        m_pImpl->waiters.pop_front();
    }
}

void CConditionVariable::NotifyAll()
{
    std::lock_guard queueLock(m_pImpl->guard);
    for (const HANDLE event : m_pImpl->waiters)
        ::SetEvent(event);
    m_pImpl->waiters.clear();
}

struct CWorkerThread::Impl {
    ~Impl()
    {
        if (hThread != nullptr)
            ::CloseHandle(hThread);
    }
    HANDLE hThread = nullptr;
};

namespace {

unsigned __stdcall RunThread(void* pArgument)
{
    const std::unique_ptr<std::function<void()>> pRun(static_cast<std::function<void()>*>(pArgument));
    (*pRun)();
    return 0;
}

} // namespace

CWorkerThread::CWorkerThread(std::function<void()> run) : m_pImpl(std::make_unique<Impl>())
{
    auto pRun = std::make_unique<std::function<void()>>(std::move(run));
    // The runtime's own thread start, so that it sets up its per-thread data.
    const uintptr_t hThread = ::_beginthreadex(nullptr, 0, &RunThread, pRun.get(), 0, nullptr);
    if (hThread == 0)
        throw std::system_error(errno, std::generic_category());
    pRun.release(); // the thread owns it now
    m_pImpl->hThread = reinterpret_cast<HANDLE>(hThread);
}

CWorkerThread::CWorkerThread() noexcept = default;
CWorkerThread::CWorkerThread(CWorkerThread&&) noexcept = default;
CWorkerThread& CWorkerThread::operator=(CWorkerThread&&) noexcept = default;
CWorkerThread::~CWorkerThread() = default;

bool CWorkerThread::Joinable() const noexcept
{
    return m_pImpl && m_pImpl->hThread != nullptr;
}

void CWorkerThread::Join()
{
    if (Joinable()) {
        ::WaitForSingleObject(m_pImpl->hThread, INFINITE);
        ::CloseHandle(m_pImpl->hThread);
        m_pImpl->hThread = nullptr;
    }
}

void CWorkerThread::Detach()
{
    if (Joinable()) {
        ::CloseHandle(m_pImpl->hThread);
        m_pImpl->hThread = nullptr;
    }
}
