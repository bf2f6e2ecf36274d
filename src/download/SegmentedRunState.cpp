/*
 * Holds the state that a run's threads share and the changes they make to its counters and ending.
 * Working and End take the lock themselves; Leave relies on its caller holding it.
 */
#include "SegmentedRunState.h"

#include <algorithm>

// The empty table only fills the member until Run assigns the real one.
CSegmentedRunState::CSegmentedRunState(const CString& strLink, const CString& strPath,
                                       const CDownloadSettings& settings, CDownloadObserver& observer,
                                       CStopSignal& stop, CDownloadReport& report)
    : strLink(strLink), strHost(HostOfUrl(strLink.View())), settings(settings), observer(observer), stop(stop),
      report(report), part(strPath), table(0, CByteRanges()), limiter(settings.nBytesPerSecond)
{
}

void CSegmentedRunState::Leave(CSegmentConnection& connection)
{
    connection.bLeft = true;
    --nActive;
}

void CSegmentedRunState::Working(int nChange)
{
    const std::lock_guard guard(lock);
    nWorking = static_cast<unsigned>(static_cast<int>(nWorking) + nChange);
    // Keeps the peak: from zero, +1, +1, -1 leaves nWorking at 1 but nConnections at 2.
    report.nConnections = std::max(report.nConnections, nWorking);
    changed.NotifyAll();
}

void CSegmentedRunState::End(SegmentedEnding newEnding)
{
    const std::lock_guard guard(lock);
    if (!ending)
        ending = newEnding;
    changed.NotifyAll();
}
