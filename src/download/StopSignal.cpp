#include "StopSignal.h"

#include <algorithm>
#include <mutex>

void CStopSignal::RequestStop() noexcept
{
    // The aborts run under the lock, so that none runs after its scope has ended.
    std::lock_guard lock(m_lock);
    m_bStopped = true;
    for (const auto& [nId, abort] : m_aborts)
        abort();
    m_stopped.NotifyAll();
}

bool CStopSignal::WaitFor(std::chrono::nanoseconds duration) const
{
    if (duration <= std::chrono::nanoseconds::zero())
        return IsStopRequested();
    std::unique_lock lock(m_lock);
    return m_stopped.WaitFor(lock, std::chrono::ceil<std::chrono::milliseconds>(duration),
                             [this] { return m_bStopped.load(); });
}

CStopSignal::CAbortScope::CAbortScope(CStopSignal& signal, std::function<void()> abort) : m_signal(signal)
{
    std::lock_guard lock(signal.m_lock);
    m_nId = signal.m_nNextId++;
    signal.m_aborts.emplace_back(m_nId, std::move(abort));
    // A stop that came before the scope began still reaches it.
    if (signal.m_bStopped)
        signal.m_aborts.back().second();
}

CStopSignal::CAbortScope::~CAbortScope()
{
    std::lock_guard lock(m_signal.m_lock);
    std::erase_if(m_signal.m_aborts, [this](const auto& entry) { return entry.first == m_nId; });
}
