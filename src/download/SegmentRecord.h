// The part of a file fetched over several connections and its record: the part made
// ready for the run, and the record of finished ranges brought up to date as the run
// goes, so that a stop at any moment loses at most what was not recorded yet.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "ByteRanges.h"
#include "SegmentedRunState.h"

// Empties and sizes the part for a fresh file, or continues the one on disk; returns
// the bytes the part holds. A fresh file is emptied only once the first answer has
// brought a byte, so that an answer that brings nothing destroys nothing; those bytes
// are the first finished, and start.nFirstOffset moves past them.
CByteRanges OpenSegmentedPart(CSegmentedRunState& run, CSegmentedStart& start);

// When the record is due: it lists at most kRecordEvery less than is written, and is at
// most kRecordAtLeastEvery old.
class CRecordSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t kRecordEvery = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kRecordAtLeastEvery{1000};

    explicit CRecordSchedule(Clock::time_point now) : m_last(now) {}
    bool Due(std::uint64_t nFinished, std::uint64_t nRecorded, Clock::time_point now) const
    {
        return now - m_last >= kRecordAtLeastEvery || LagsBehind(nFinished, nRecorded);
    }
    void Recorded(Clock::time_point now) { m_last = now; }
    // So much is finished and not recorded that the record should not wait for its time.
    static bool LagsBehind(std::uint64_t nFinished, std::uint64_t nRecorded)
    {
        return nFinished - nRecorded >= kRecordEvery;
    }

private:
    Clock::time_point m_last;
};

// Records what the table lists as finished; the lock is let go while the part and the
// record are written, and held again on return, also when it raises.
void RecordFinished(CSegmentedRunState& run, std::unique_lock<CCriticalSection>& lock);
