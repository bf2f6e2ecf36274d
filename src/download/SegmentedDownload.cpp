#include "SegmentedDownload.h"

#include <chrono>
#include <exception>

#include "SegmentConnections.h"
#include "SegmentProgress.h"
#include "SegmentRecord.h"
#include "SegmentedRunState.h"
#include "framework/Exceptions.h"
#include "framework/InternetErrors.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the progress is told while nothing else happens.
constexpr std::chrono::milliseconds kTick{200};

// The download's own thread: starts the connections, keeps the record and the progress
// while they work, and ends the file when they are done.
SegmentedEnding Run(CSegmentedRunState& run, CSegmentConnections& connections, CSegmentedStart& start)
{
    CSegmentProgress progress(run);
    run.table = CSegmentTable(*start.record.nLength, OpenSegmentedPart(run, start));
    run.table.Plan(run.settings.nConnections);
    run.report.bResumed = !start.bFresh;
    run.report.nBytes = run.table.Finished().Count();
    run.observer.OnResponse(run.report.nBytes, run.table.Length());
    run.nFinishedAtFailure = run.report.nBytes;

    std::unique_lock lock(run.lock);
    // The answer under way keeps the piece it has begun: taken before any other
    // connection may take it, or its bytes would come twice.
    run.firstRange = run.table.AssignFrom(0, start.nFirstOffset, Clock::now());
    connections.LaunchFirst(lock, std::move(start.pFirst));
    CRecordSchedule schedule(Clock::now());
    while (!run.ending && !run.failure && !run.table.Complete() && run.nOpen > 0) {
        connections.LaunchMore(lock);
        run.changed.WaitFor(lock, kTick);
        if (schedule.Due(run.table.Finished().Count(), run.part.Recorded().finished.Count(), Clock::now())) {
            RecordFinished(run, lock);
            schedule.Recorded(Clock::now());
        }
        progress.Tell(lock);
    }
    const bool bComplete = run.table.Complete();
    // What still waits on the network is of no more use.
    connections.AbortAll();
    lock.unlock();
    connections.JoinAll();
    lock.lock();
    // A whole file goes to the disk and its final name at once: a last record would be
    // one more wait on the disk for a name about to go.
    const bool bCompleting = bComplete && !run.failure && !run.ending;
    if (!bCompleting)
        RecordFinished(run, lock);
    progress.Tell(lock);
    if (run.failure)
        std::rethrow_exception(run.failure);
    if (run.ending)
        return *run.ending;
    if (!bComplete)
        AfxThrowInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED); // cannot happen: the last connection raises
    run.part.Complete(run.settings.bForce);
    run.report.bComplete = true;
    run.report.nBytes = run.table.Length();
    return SegmentedEnding::Done;
}

} // namespace

SegmentedEnding DownloadSegmented(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                                  CHttpSource& source, CSegmentedStart start, CDownloadObserver& observer,
                                  CStopSignal& stop, CDownloadReport& report)
{
    CSegmentedRunState run(strLink, strPath, settings, observer, stop, report);
    CSegmentConnections connections(run, source);
    try {
        return Run(run, connections, start);
    } catch (...) {
        // The download's own thread failed (a record it could not write): the connections
        // end before their threads go.
        {
            const std::lock_guard lock(run.lock);
            connections.AbortAll();
        }
        connections.JoinAll();
        throw;
    }
}
