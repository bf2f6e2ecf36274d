/*
 * Prepares the part for a run, either from nothing or from its record, and later saves the table's
 * finished ranges to it. Saving works on a copy of the ranges, so connections can go on claiming
 * and finishing bytes while the disk is busy.
 */
#include "SegmentRecord.h"

#include <algorithm>
#include <memory>

#include "DownloadErrors.h"
#include "framework/Exceptions.h"
#include "framework/InternetErrors.h"

namespace {

CByteRanges StartOver(CSegmentedRunState& run, CSegmentedStart& start)
{
    if (!start.pFirst) {
        run.part.StartOver(start.record);
        return {};
    }
    const std::uint64_t nLength = *start.record.nLength;
    auto pBuffer = std::make_unique_for_overwrite<char[]>(run.settings.nBufferSize);
    const std::size_t nBlock = run.limiter.BlockSize(run.settings.nBufferSize);
    const std::size_t n = start.pFirst->Read(pBuffer.get(), std::min<std::uint64_t>(nBlock, nLength));
    if (n == 0)
        AfxThrowInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED);
    run.part.StartOver(start.record);
    run.part.WriteAt(start.nFirstOffset, pBuffer.get(), n);
    if (run.stop.WaitFor(run.limiter.Account(n, CRateLimiter::Clock::now())))
        throw CInterruptedException();
    const ByteRange first{start.nFirstOffset, start.nFirstOffset + n};
    // With nFirstOffset 0 and 65536 bytes read, 0 to 65536 is returned as finished and the next
    // byte of pFirst belongs at 65536.
    start.nFirstOffset = first.nEnd;
    return CByteRanges({first});
}

} // namespace

CByteRanges OpenSegmentedPart(CSegmentedRunState& run, CSegmentedStart& start)
{
    if (start.bFresh)
        return StartOver(run, start);
    run.part.Continue(start.record);
    return run.part.Recorded().finished;
}

void RecordFinished(CSegmentedRunState& run, std::unique_lock<CCriticalSection>& lock)
{
    const CByteRanges finished = run.table.Finished();
    lock.unlock();
    try {
        run.part.Record(finished);
    } catch (...) {
        lock.lock();
        throw;
    }
    lock.lock();
}
