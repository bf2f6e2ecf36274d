// What the threads of one file fetched over several connections share: the settings,
// the part, who fetches what, and how the run stands. One lock guards the table and the
// counters; the rate limiter has a lock of its own, so that reading never waits on it.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "ByteRanges.h"
#include "DownloadObserver.h"
#include "HttpSource.h"
#include "MediaDownload.h"
#include "RangedPartFile.h"
#include "RateLimiter.h"
#include "SegmentTable.h"
#include "SegmentedDownload.h"
#include "StopSignal.h"
#include "framework/CString.h"
#include "framework/Threads.h"

struct CSegmentConnection {
    unsigned nId = 0;
    CWorkerThread thread;
    CHttpSource* pSource = nullptr; // while it is open, for aborting
    bool bLeft = false; // it has decided to end: others no longer count on it
};

class CSegmentedRunState {
public:
    CSegmentedRunState(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                       CDownloadObserver& observer, CStopSignal& stop, CDownloadReport& report);
    CSegmentedRunState(const CSegmentedRunState&) = delete;
    CSegmentedRunState& operator=(const CSegmentedRunState&) = delete;

    // Under the lock: the run is over for every connection.
    bool Over() const { return failure || ending || bAborted; }
    // A connection's decision to end, under the lock, taken together with giving back
    // its range, so that two connections never both leave counting on the other.
    void Leave(CSegmentConnection& connection);
    // Connections count as working once an answer of theirs was of use; takes the lock.
    void Working(int nChange);
    // The first ending wins; takes the lock.
    void End(SegmentedEnding ending);

    const CString strLink;
    const std::string strHost;
    const CDownloadSettings& settings;
    CDownloadObserver& observer;
    CStopSignal& stop;
    CDownloadReport& report;
    CRangedPartFile part;

    CCriticalSection lock; // guards what follows, up to the limiter
    CConditionVariable changed;
    CSegmentTable table;
    std::optional<ByteRange> firstRange; // the first connection's, for its answer under way
    unsigned nOpen = 0;    // connection threads running
    unsigned nActive = 0;  // ... of which have not decided to end
    unsigned nWorking = 0; // ... of which an answer was of use
    bool bNoMore = false;  // the host takes no more connections for this file
    bool bAborted = false; // the run is over: connections stop at once
    unsigned nFailures = 0; // failed attempts in a row for the file
    std::uint64_t nFinishedAtFailure = 0;
    std::exception_ptr failure;
    std::optional<SegmentedEnding> ending;

    CCriticalSection limiterLock;
    CRateLimiter limiter;
};
