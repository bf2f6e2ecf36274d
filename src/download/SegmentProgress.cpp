/*
 * Copies the finished bytes and the working count under the lock, then tells the observer from
 * those copies after unlocking.
 */
#include "SegmentProgress.h"

void CSegmentProgress::Tell(std::unique_lock<CCriticalSection>& lock)
{
    const std::uint64_t nDone = m_run.table.Finished().Count();
    const unsigned nWorking = m_run.nWorking;
    m_run.report.nBytes = nDone;
    lock.unlock();
    if (nWorking != m_nToldWorking) {
        m_run.observer.OnConnections(nWorking);
        m_nToldWorking = nWorking;
    }
    m_run.observer.OnProgress(nDone);
    lock.lock();
}
