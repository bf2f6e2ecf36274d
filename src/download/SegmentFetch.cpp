#include "SegmentFetch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "DownloadErrors.h"
#include "HttpHeaderParsers.h"
#include "ResumePolicy.h"
#include "SegmentRecord.h"
#include "framework/Exceptions.h"
#include "framework/InternetErrors.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each connection reads in blocks of this size at most: several connections need no
// larger ones to keep up, and their memory adds up.
constexpr std::size_t kConnectionBuffer = 128 * 1024;

class CSegmentFetch {
public:
    CSegmentFetch(CSegmentedRunState& run, CSegmentConnection& connection, CHttpSource& source)
        : m_run(run), m_connection(connection), m_source(source)
    {
    }

    void Fetch(std::shared_ptr<CHttpBody> pFirst, bool& bWorked);

private:
    // A failed attempt of a connection that makes the last one the file has: waits
    // before trying again, or ends the file when no retry is left.
    enum class AfterFailure { TryAgain, EndConnection };

    std::size_t BufferSize() const { return std::min(m_run.settings.nBufferSize, kConnectionBuffer); }
    bool Transfer(CHttpBody& body, std::uint64_t nAt, char* pBuffer);
    AfterFailure AfterFailed(bool bRefused, std::exception_ptr failure, std::optional<milliseconds> retryAfter,
                             DWORD dwStatus);
    bool EndUnlessLast();

    CSegmentedRunState& m_run;
    CSegmentConnection& m_connection;
    CHttpSource& m_source;
};

// The connection's loop: a range, its answer, its bytes, until nothing is left.
void CSegmentFetch::Fetch(std::shared_ptr<CHttpBody> pFirst, bool& bWorked)
{
    const unsigned nId = m_connection.nId;
    auto pBuffer = std::make_unique_for_overwrite<char[]>(BufferSize());
    for (;;) {
        if (m_run.stop.IsStopRequested())
            throw CInterruptedException();
        std::optional<ByteRange> range;
        {
            const std::lock_guard lock(m_run.lock);
            if (m_run.Over())
                return;
            range = pFirst ? m_run.firstRange : m_run.table.Assign(nId, Clock::now());
            if (!range && !pFirst) {
                m_run.Leave(m_connection); // nothing left to fetch or take over
                return;
            }
        }
        if (!range) {
            pFirst.reset(); // its range is not one of the pieces: ask for one
            continue;
        }
        std::optional<milliseconds> retryAfter;
        std::exception_ptr failure;
        DWORD dwStatus = 0;
        bool bRefused = false;
        try {
            std::shared_ptr<CHttpBody> pBody = std::move(pFirst);
            if (!pBody) {
                pBody = m_source.Get(m_run.strLink, RangeHeaders(*range, m_run.part.Recorded()));
                const CResponseHead& head = pBody->Head();
                switch (CheckRangeAnswer(head, *range, m_run.part.Recorded())) {
                case RangeVerdict::Fits:
                    break;
                case RangeVerdict::Changed:
                    m_run.End(SegmentedEnding::Changed);
                    return;
                case RangeVerdict::RangesIgnored:
                    // An extra connection is not worth a restart; the last one is.
                    if (!EndUnlessLast())
                        m_run.End(SegmentedEnding::RangesIgnored);
                    return;
                case RangeVerdict::Retry:
                    dwStatus = head.dwStatus;
                    bRefused = !bWorked;
                    retryAfter = ParseRetryAfter(head.strRetryAfter.View(), std::chrono::system_clock::now());
                    failure = std::make_exception_ptr(CHttpStatusException(head.dwStatus));
                    break;
                case RangeVerdict::Fail:
                    dwStatus = head.dwStatus;
                    bRefused = true;
                    failure = std::make_exception_ptr(CHttpStatusException(head.dwStatus));
                    break;
                case RangeVerdict::OtherRange:
                    bRefused = true;
                    failure = std::make_exception_ptr(CInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE));
                    break;
                case RangeVerdict::Malformed:
                    failure = std::make_exception_ptr(CInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE));
                    break;
                }
            }
            if (!failure) {
                if (!bWorked)
                    m_run.Working(+1);
                bWorked = true;
                if (!Transfer(*pBody, range->nBegin, pBuffer.get()))
                    failure = std::make_exception_ptr(CInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED));
            }
        } catch (const CInternetException& e) {
            if (m_run.stop.IsStopRequested())
                throw CInterruptedException();
            {
                const std::lock_guard lock(m_run.lock);
                if (m_run.Over())
                    return;
            }
            if (!IsTransientInternetError(e))
                throw;
            bRefused = !bWorked;
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (AfterFailed(bRefused, failure, retryAfter, dwStatus) == AfterFailure::EndConnection)
            return;
    }
}

// Reads the body into the part from nAt on, as far as the connection's range goes;
// false when the body ended before that.
bool CSegmentFetch::Transfer(CHttpBody& body, std::uint64_t nAt, char* pBuffer)
{
    const unsigned nId = m_connection.nId;
    for (;;) {
        std::uint64_t nLeft = 0;
        {
            const std::lock_guard lock(m_run.lock);
            if (m_run.Over())
                return true;
            nLeft = m_run.table.EndOf(nId).value_or(nAt) - nAt;
        }
        if (nLeft == 0)
            return true;
        std::size_t nBlock = BufferSize();
        {
            const std::lock_guard lock(m_run.limiterLock);
            nBlock = m_run.limiter.BlockSize(nBlock);
        }
        const std::size_t n = body.Read(pBuffer, static_cast<std::size_t>(std::min<std::uint64_t>(nBlock, nLeft)));
        if (n == 0)
            return false;
        std::uint64_t nClaimed = 0;
        {
            const std::lock_guard lock(m_run.lock);
            if (m_run.Over())
                return true;
            nClaimed = m_run.table.Claim(nId, n);
        }
        if (nClaimed > 0) {
            m_run.part.WriteAt(nAt, pBuffer, static_cast<std::size_t>(nClaimed));
            const std::lock_guard lock(m_run.lock);
            m_run.table.Written(nId, {nAt, nAt + nClaimed}, Clock::now());
            nAt += nClaimed;
            if (CRecordSchedule::LagsBehind(m_run.table.Finished().Count(), m_run.part.Recorded().finished.Count()) ||
                m_run.table.Complete())
                m_run.changed.NotifyAll();
        }
        std::chrono::nanoseconds pause{0};
        {
            const std::lock_guard lock(m_run.limiterLock);
            pause = m_run.limiter.Account(n, CRateLimiter::Clock::now());
        }
        if (m_run.stop.WaitFor(pause))
            throw CInterruptedException();
        if (nClaimed < n)
            return true; // the rest of the range went to another connection
    }
}

// After a failed attempt: an extra connection refused while others work ends, and
// the host gets no more than those; any other failure waits and tries again while
// retries are left, and the last connection then ends the file with it.
CSegmentFetch::AfterFailure CSegmentFetch::AfterFailed(bool bRefused, std::exception_ptr failure,
                                                       std::optional<milliseconds> retryAfter, DWORD dwStatus)
{
    const CDownloadSettings& settings = m_run.settings;
    unsigned nFailures = 0;
    {
        std::unique_lock lock(m_run.lock);
        m_run.table.GiveBack(m_connection.nId);
        m_run.changed.NotifyAll();
        if (bRefused && m_run.nActive > 1) {
            m_run.Leave(m_connection);
            if (m_connection.nId != 0 && settings.pHosts != nullptr)
                settings.pHosts->Refused(m_run.strHost);
            m_run.bNoMore = true;
            return AfterFailure::EndConnection;
        }
        // Failures in a row for the file; new bytes since the last one start again.
        const std::uint64_t nFinished = m_run.table.Finished().Count();
        m_run.nFailures = nFinished > m_run.nFinishedAtFailure ? 1 : m_run.nFailures + 1;
        m_run.nFinishedAtFailure = nFinished;
        nFailures = m_run.nFailures;
        const bool bLast = m_run.nActive == 1;
        const bool bTooLong = retryAfter && *retryAfter > settings.retry.longestRetryAfter;
        if (nFailures > settings.retry.nRetries || bTooLong) {
            if (!bLast) {
                m_run.Leave(m_connection);
                return AfterFailure::EndConnection;
            }
            if (bTooLong)
                throw CHttpStatusException(dwStatus, std::chrono::ceil<std::chrono::seconds>(*retryAfter));
            std::rethrow_exception(failure);
        }
    }
    const milliseconds wait = RetryWait(nFailures, retryAfter, settings.retry);
    m_run.observer.OnRetry(nFailures, wait);
    if (m_run.stop.WaitFor(wait))
        throw CInterruptedException();
    return AfterFailure::TryAgain;
}

// True when other connections go on, and this one may end.
bool CSegmentFetch::EndUnlessLast()
{
    const std::lock_guard lock(m_run.lock);
    m_run.table.GiveBack(m_connection.nId);
    m_run.bNoMore = true;
    if (m_run.nActive <= 1)
        return false;
    m_run.Leave(m_connection);
    return true;
}

} // namespace

void FetchSegments(CSegmentedRunState& run, CSegmentConnection& connection, CHttpSource& source,
                   std::shared_ptr<CHttpBody> pFirst, bool& bWorked)
{
    CSegmentFetch(run, connection, source).Fetch(std::move(pFirst), bWorked);
}
