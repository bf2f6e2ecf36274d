#include "StopSignal.h"

#include <algorithm>
#include <thread>

void CStopSignal::Lock() const noexcept
{
    while (m_lock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void CStopSignal::RequestStop() noexcept
{
    m_bStopped = true;
    // The aborts run under the lock, so that none runs after its scope has ended.
    Lock();
    for (const auto& [nId, abort] : m_aborts)
        abort();
    Unlock();
}

CStopSignal::CAbortScope::CAbortScope(CStopSignal& signal, std::function<void()> abort) : m_signal(signal)
{
    signal.Lock();
    m_nId = signal.m_nNextId++;
    try {
        signal.m_aborts.emplace_back(m_nId, std::move(abort));
    } catch (...) {
        signal.Unlock();
        throw;
    }
    const bool bStopped = signal.IsStopRequested();
    signal.Unlock();
    // A stop that came before the scope began still reaches it.
    if (bStopped) {
        signal.Lock();
        for (const auto& [nId, registered] : signal.m_aborts) {
            if (nId == m_nId)
                registered();
        }
        signal.Unlock();
    }
}

CStopSignal::CAbortScope::~CAbortScope()
{
    m_signal.Lock();
    std::erase_if(m_signal.m_aborts, [this](const auto& entry) { return entry.first == m_nId; });
    m_signal.Unlock();
}
