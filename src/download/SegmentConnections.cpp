/*
 * Starts one thread per connection, runs FetchSegments on it and settles the run's shared counts
 * when it ends. Launching happens under the run's lock; the thread takes that lock for itself
 * whenever it touches shared state. An exception on a thread does not leave it but is kept in the
 * run's failure field. To end a run, AbortAll comes first, under the lock, and JoinAll after the
 * lock is released, because a thread needs it to finish.
 */
#include "SegmentConnections.h"

#include <exception>

#include "SegmentFetch.h"

class CSegmentConnections::CAbortable {
public:
    CAbortable(CSegmentedRunState& run, CSegmentConnection& connection, CHttpSource& source)
        : m_run(run), m_connection(connection)
    {
        // Registering the source and reading bAborted under one lock leaves no gap: an AbortAll
        // that came earlier found no source here, so its abort is made up for now.
        const std::lock_guard lock(m_run.lock);
        m_connection.pSource = &source;
        if (m_run.bAborted)
            source.Abort();
    }
    ~CAbortable()
    {
        // AbortAll reads the pointer under the same lock, so it cannot reach a source that is
        // being destroyed.
        const std::lock_guard lock(m_run.lock);
        m_connection.pSource = nullptr;
    }
    CAbortable(const CAbortable&) = delete;
    CAbortable& operator=(const CAbortable&) = delete;

private:
    CSegmentedRunState& m_run;
    CSegmentConnection& m_connection;
};

void CSegmentConnections::LaunchFirst(std::unique_lock<CCriticalSection>& lock, std::unique_ptr<CHttpBody> pFirst)
{
    (void)lock;
    Launch(0, std::move(pFirst));
}

void CSegmentConnections::LaunchMore(std::unique_lock<CCriticalSection>& lock)
{
    (void)lock;
    const CDownloadSettings& settings = m_run.settings;
    if (m_run.bNoMore || !settings.openSource || settings.pHosts == nullptr)
        return;
    while (m_run.nOpen < settings.nConnections && m_run.table.HasUnassigned() && !m_run.stop.IsStopRequested()) {
        // The place acquired here passes to the new thread, which releases it at the end of Run.
        if (!settings.pHosts->TryAcquire(m_run.strHost))
            return;
        Launch(m_nNextId++, nullptr);
    }
}

void CSegmentConnections::Launch(unsigned nId, std::unique_ptr<CHttpBody> pFirst)
{
    auto pConnection = std::make_unique<CSegmentConnection>();
    pConnection->nId = nId;
    CSegmentConnection* p = pConnection.get();
    m_connections.push_back(std::move(pConnection));
    // Counted before the thread runs, so that LaunchMore's loop sees each launch at once and stops
    // at nConnections.
    ++m_run.nOpen;
    ++m_run.nActive;
    // The body cannot be moved into a std::function that must be copyable.
    std::shared_ptr<CHttpBody> pBody(std::move(pFirst));
    p->thread = CWorkerThread([this, p, pBody]() mutable { Run(*p, std::move(pBody)); });
}

void CSegmentConnections::Run(CSegmentConnection& connection, std::shared_ptr<CHttpBody> pFirst)
{
    // The first connection's place is the download's own, held while it runs.
    const bool bFirst = connection.nId == 0;
    bool bWorked = false;
    try {
        std::unique_ptr<CHttpSource> pOwn;
        CHttpSource* pSource = &m_firstSource;
        if (!bFirst) {
            pOwn = m_run.settings.openSource();
            pSource = pOwn.get();
        }
        const CStopSignal::CAbortScope abortOnStop(m_run.stop, [pSource] { pSource->Abort(); });
        const CAbortable abortable(m_run, connection, *pSource);
        FetchSegments(m_run, connection, *pSource, std::move(pFirst), bWorked);
    } catch (...) {
        // The first failure is kept and later ones dropped; errors raised once the run is ending
        // or the table is complete no longer matter.
        const std::lock_guard lock(m_run.lock);
        if (!m_run.failure && !m_run.ending && !m_run.table.Complete())
            m_run.failure = std::current_exception();
    }
    if (bWorked)
        m_run.Working(-1);
    if (!bFirst && m_run.settings.pHosts != nullptr)
        m_run.settings.pHosts->Release(m_run.strHost);
    const std::lock_guard lock(m_run.lock);
    if (!connection.bLeft)
        --m_run.nActive;
    --m_run.nOpen;
    m_run.changed.NotifyAll();
}

void CSegmentConnections::AbortAll()
{
    m_run.bAborted = true;
    for (const auto& pConnection : m_connections) {
        if (pConnection->pSource != nullptr)
            pConnection->pSource->Abort();
    }
}

void CSegmentConnections::JoinAll()
{
    for (const auto& pConnection : m_connections) {
        if (pConnection->thread.Joinable())
            pConnection->thread.Join();
    }
}
