// What a file fetched over several connections tells its observer and its report while
// it runs: the bytes finished, and the connections at work when their number changes.
#pragma once

#include <mutex>

#include "SegmentedRunState.h"

class CSegmentProgress {
public:
    explicit CSegmentProgress(CSegmentedRunState& run) : m_run(run) {}

    // Called with the lock held; the observer is told without it.
    void Tell(std::unique_lock<CCriticalSection>& lock);

private:
    CSegmentedRunState& m_run;
    unsigned m_nToldWorking = 0;
};
