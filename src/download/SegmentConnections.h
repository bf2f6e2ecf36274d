// The connections of a file fetched over several: each on a thread of its own with a
// source of its own (the first uses the download's), a place among the host's
// connections for each past the first, and a way to abort them all at once when the
// run is over.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "HttpSource.h"
#include "SegmentedRunState.h"

class CSegmentConnections {
public:
    // firstSource: the first connection's.
    CSegmentConnections(CSegmentedRunState& run, CHttpSource& firstSource) : m_run(run), m_firstSource(firstSource)
    {
    }
    CSegmentConnections(const CSegmentConnections&) = delete;
    CSegmentConnections& operator=(const CSegmentConnections&) = delete;

    // The first connection, with the answer already under way (may be null). Under the
    // run's lock, as LaunchMore.
    void LaunchFirst(std::unique_lock<CCriticalSection>& lock, std::unique_ptr<CHttpBody> pFirst);
    // As many more as the settings, the host and the bytes left allow.
    void LaunchMore(std::unique_lock<CCriticalSection>& lock);
    // Under the lock: connections stop at once, and those waiting on the network are cut.
    void AbortAll();
    // Without the lock: waits for every connection's thread to end.
    void JoinAll();

private:
    // Makes a connection's source one that AbortAll reaches, until the object goes: it
    // is declared after the source, so that it goes first.
    class CAbortable;

    void Launch(unsigned nId, std::unique_ptr<CHttpBody> pFirst);
    void Run(CSegmentConnection& connection, std::shared_ptr<CHttpBody> pFirst);

    CSegmentedRunState& m_run;
    CHttpSource& m_firstSource;
    std::vector<std::unique_ptr<CSegmentConnection>> m_connections; // under the run's lock
    unsigned m_nNextId = 1;
};
