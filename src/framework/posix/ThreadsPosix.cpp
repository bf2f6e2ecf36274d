/*
 * Forwards locking, waiting and threading to standard library objects held in heap-allocated Impl
 * structs. A waiter passes a std::unique_lock over CCriticalSection, so the wait itself calls lock
 * and unlock here: it releases the section while asleep and holds it again on return.
 */
#include "framework/Threads.h"

#include <condition_variable>
#include <thread>

struct CCriticalSection::Impl {
    std::mutex mutex;
};

CCriticalSection::CCriticalSection() : m_pImpl(std::make_unique<Impl>()) {}
// Defaulted here and not in the class, because unique_ptr can delete Impl only where its
// definition is known.
CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::lock()
{
    m_pImpl->mutex.lock();
}

void CCriticalSection::unlock()
{
    m_pImpl->mutex.unlock();
}

struct CConditionVariable::Impl {
    // std::condition_variable accepts only a unique_lock over std::mutex; the _any form works with
    // CCriticalSection.
    std::condition_variable_any condition;
};

CConditionVariable::CConditionVariable() : m_pImpl(std::make_unique<Impl>()) {}
CConditionVariable::~CConditionVariable() = default;

void CConditionVariable::Wait(std::unique_lock<CCriticalSection>& lock)
{
    m_pImpl->condition.wait(lock);
}

bool CConditionVariable::WaitFor(std::unique_lock<CCriticalSection>& lock, std::chrono::milliseconds timeout)
{
    // True can also be a spurious wakeup, so the caller has to test its own condition again, as
    // after Wait.
    return m_pImpl->condition.wait_for(lock, timeout) == std::cv_status::no_timeout;
}

void CConditionVariable::NotifyOne()
{
    m_pImpl->condition.notify_one();
}

void CConditionVariable::NotifyAll()
{
    m_pImpl->condition.notify_all();
}

struct CWorkerThread::Impl {
    std::thread thread;
};

CWorkerThread::CWorkerThread(std::function<void()> run) : m_pImpl(std::make_unique<Impl>())
{
    m_pImpl->thread = std::thread(std::move(run));
}

CWorkerThread::CWorkerThread() noexcept = default;
CWorkerThread::CWorkerThread(CWorkerThread&&) noexcept = default;
CWorkerThread& CWorkerThread::operator=(CWorkerThread&&) noexcept = default;
// Join or Detach must come first: destroying a std::thread that is still joinable ends the
// program. Move assignment onto such a worker does the same.
CWorkerThread::~CWorkerThread() = default;

bool CWorkerThread::Joinable() const noexcept
{
    // m_pImpl is null after default construction or a move, and Join and Detach then do nothing.
    return m_pImpl && m_pImpl->thread.joinable();
}

void CWorkerThread::Join()
{
    if (Joinable())
        m_pImpl->thread.join();
}

void CWorkerThread::Detach()
{
    if (Joinable())
        m_pImpl->thread.detach();
}
