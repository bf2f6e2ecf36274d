#include "SegmentedDownload.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "DownloadErrors.h"
#include "HttpHeaderParsers.h"
#include "RangedPartFile.h"
#include "RateLimiter.h"
#include "ResumePolicy.h"
#include "SegmentTable.h"
#include "framework/Exceptions.h"
#include "framework/InternetErrors.h"
#include "framework/Threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The record lists at most this much less than is written, and is at most this old.
constexpr std::uint64_t kRecordEvery = 4 * 1024 * 1024;
constexpr milliseconds kRecordAtLeastEvery{1000};
// Written bytes are handed to the disk in steps of this size per connection.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;
// Each connection reads in blocks of this size at most: several connections need no
// larger ones to keep up, and their memory adds up.
constexpr std::size_t kConnectionBuffer = 128 * 1024;
// How often the progress is told while nothing else happens.
constexpr milliseconds kTick{200};

class CSegmentedRun {
public:
    CSegmentedRun(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                  CHttpSource& source, CSegmentedStart& start, CDownloadObserver& observer, CStopSignal& stop,
                  CDownloadReport& report)
        : m_strLink(strLink), m_strHost(HostOfUrl(strLink.View())), m_settings(settings), m_firstSource(source),
          m_start(start), m_observer(observer), m_stop(stop), m_report(report), m_part(strPath),
          m_table(0, CByteRanges()), m_limiter(settings.nBytesPerSecond)
    {
    }

    SegmentedEnding Run()
    {
        m_table = CSegmentTable(*m_start.record.nLength, m_start.bFresh ? StartOver() : Continue());
        m_table.Plan(m_settings.nConnections);
        m_report.bResumed = !m_start.bFresh;
        m_report.nBytes = m_table.Finished().Count();
        m_observer.OnResponse(m_report.nBytes, m_table.Length());
        m_nFinishedAtFailure = m_report.nBytes;

        std::unique_lock lock(m_lock);
        // The answer under way keeps the piece it has begun: taken before any other
        // connection may take it, or its bytes would come twice.
        m_firstRange = m_table.AssignFrom(0, m_start.nFirstOffset, Clock::now());
        Launch(lock, 0, std::move(m_start.pFirst));
        auto lastRecord = Clock::now();
        while (!m_ending && !m_failure && !m_table.Complete() && m_nOpen > 0) {
            LaunchMore(lock);
            m_changed.WaitFor(lock, kTick);
            const std::uint64_t nFinished = m_table.Finished().Count();
            const bool bDue = Clock::now() - lastRecord >= kRecordAtLeastEvery;
            if (bDue || nFinished - m_part.Recorded().finished.Count() >= kRecordEvery) {
                RecordFinished(lock);
                lastRecord = Clock::now();
            }
            Tell(lock);
        }
        const bool bComplete = m_table.Complete();
        // What still waits on the network is of no more use.
        AbortAll();
        lock.unlock();
        JoinAll();
        lock.lock();
        RecordFinished(lock);
        Tell(lock);
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_ending)
            return *m_ending;
        if (!bComplete)
            AfxThrowInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED); // cannot happen: the last connection raises
        m_part.Complete(m_settings.bForce);
        m_report.bComplete = true;
        m_report.nBytes = m_table.Length();
        return SegmentedEnding::Done;
    }

private:
    // A fresh file empties the part only once the first answer has brought a byte, so
    // that an answer that brings nothing destroys nothing; those bytes are the first
    // finished.
    CByteRanges StartOver()
    {
        if (!m_start.pFirst) {
            m_part.StartOver(m_start.record);
            return {};
        }
        const std::uint64_t nLength = *m_start.record.nLength;
        auto pBuffer = std::make_unique<char[]>(m_settings.nBufferSize);
        const std::size_t nBlock = m_limiter.BlockSize(m_settings.nBufferSize);
        const std::size_t n = m_start.pFirst->Read(pBuffer.get(), std::min<std::uint64_t>(nBlock, nLength));
        if (n == 0)
            AfxThrowInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED);
        m_part.StartOver(m_start.record);
        m_part.WriteAt(m_start.nFirstOffset, pBuffer.get(), n);
        if (m_stop.WaitFor(m_limiter.Account(n, CRateLimiter::Clock::now())))
            throw CInterruptedException();
        const ByteRange first{m_start.nFirstOffset, m_start.nFirstOffset + n};
        m_start.nFirstOffset = first.nEnd;
        return CByteRanges({first});
    }

    // What the part on disk holds of the file.
    CByteRanges Continue()
    {
        m_part.Continue(m_start.record);
        return m_part.Recorded().finished;
    }

    std::size_t BufferSize() const { return std::min(m_settings.nBufferSize, kConnectionBuffer); }

    struct Connection {
        unsigned nId = 0;
        CWorkerThread thread;
        CHttpSource* pSource = nullptr; // while it is open, for aborting
        bool bLeft = false; // it has decided to end: others no longer count on it
    };

    // A connection's decision to end is taken under the lock together with giving back
    // its range, so that two connections never both leave counting on the other.
    void Leave(Connection& connection)
    {
        connection.bLeft = true;
        --m_nActive;
    }

    // A failed attempt of a connection that makes the last one the file has: waits
    // before trying again, or ends the file when no retry is left.
    enum class AfterFailure { TryAgain, EndConnection };

    void Launch(std::unique_lock<CCriticalSection>& lock, unsigned nId, std::unique_ptr<CHttpBody> pFirst)
    {
        (void)lock;
        auto pConnection = std::make_unique<Connection>();
        pConnection->nId = nId;
        Connection* p = pConnection.get();
        m_connections.push_back(std::move(pConnection));
        ++m_nOpen;
        ++m_nActive;
        // The body cannot be moved into a std::function that must be copyable.
        std::shared_ptr<CHttpBody> pBody(std::move(pFirst));
        p->thread = CWorkerThread([this, p, pBody]() mutable { RunConnection(*p, std::move(pBody)); });
    }

    void LaunchMore(std::unique_lock<CCriticalSection>& lock)
    {
        if (m_bNoMore || !m_settings.openSource || m_settings.pHosts == nullptr)
            return;
        while (m_nOpen < m_settings.nConnections && m_table.HasUnassigned() && !m_stop.IsStopRequested()) {
            if (!m_settings.pHosts->TryAcquire(m_strHost))
                return;
            Launch(lock, m_nNextId++, nullptr);
        }
    }

    // Connections count as working once an answer of theirs was of use.
    void Working(int nChange)
    {
        const std::lock_guard lock(m_lock);
        m_nWorking = static_cast<unsigned>(static_cast<int>(m_nWorking) + nChange);
        m_report.nConnections = std::max(m_report.nConnections, m_nWorking);
        m_changed.NotifyAll();
    }

    // Makes a connection's source one that AbortAll reaches, until the object goes: it
    // is declared after the source, so that it goes first.
    class CAbortable {
    public:
        CAbortable(CSegmentedRun& run, Connection& connection, CHttpSource& source) : m_run(run), m_connection(connection)
        {
            const std::lock_guard lock(m_run.m_lock);
            m_connection.pSource = &source;
            if (m_run.m_bAborted)
                source.Abort();
        }
        ~CAbortable()
        {
            const std::lock_guard lock(m_run.m_lock);
            m_connection.pSource = nullptr;
        }
        CAbortable(const CAbortable&) = delete;
        CAbortable& operator=(const CAbortable&) = delete;

    private:
        CSegmentedRun& m_run;
        Connection& m_connection;
    };

    void RunConnection(Connection& connection, std::shared_ptr<CHttpBody> pFirst)
    {
        // The first connection's place is the download's own, held while it runs.
        const bool bFirst = connection.nId == 0;
        bool bWorked = false;
        try {
            std::unique_ptr<CHttpSource> pOwn;
            CHttpSource* pSource = &m_firstSource;
            if (!bFirst) {
                pOwn = m_settings.openSource();
                pSource = pOwn.get();
            }
            const CStopSignal::CAbortScope abortOnStop(m_stop, [pSource] { pSource->Abort(); });
            const CAbortable abortable(*this, connection, *pSource);
            Fetch(connection, *pSource, std::move(pFirst), bWorked);
        } catch (...) {
            const std::lock_guard lock(m_lock);
            if (!m_failure && !m_ending && !m_table.Complete())
                m_failure = std::current_exception();
        }
        if (bWorked)
            Working(-1);
        if (!bFirst && m_settings.pHosts != nullptr)
            m_settings.pHosts->Release(m_strHost);
        const std::lock_guard lock(m_lock);
        if (!connection.bLeft)
            --m_nActive;
        --m_nOpen;
        m_changed.NotifyAll();
    }

    bool Over() const { return m_failure || m_ending || m_bAborted; }

    // The connection's loop: a range, its answer, its bytes, until nothing is left.
    // bWorked: set once an answer of this connection was of use.
    void Fetch(Connection& connection, CHttpSource& source, std::shared_ptr<CHttpBody> pFirst, bool& bWorked)
    {
        const unsigned nId = connection.nId;
        auto pBuffer = std::make_unique<char[]>(BufferSize());
        for (;;) {
            if (m_stop.IsStopRequested())
                throw CInterruptedException();
            std::optional<ByteRange> range;
            {
                const std::lock_guard lock(m_lock);
                if (Over())
                    return;
                range = pFirst ? m_firstRange : m_table.Assign(nId, Clock::now());
                if (!range && !pFirst) {
                    Leave(connection); // nothing left to fetch or take over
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
                    pBody = source.Get(m_strLink, RangeHeaders(*range, m_part.Recorded()));
                    const CResponseHead& head = pBody->Head();
                    switch (CheckRangeAnswer(head, *range, m_part.Recorded())) {
                    case RangeVerdict::Fits:
                        break;
                    case RangeVerdict::Changed:
                        End(SegmentedEnding::Changed);
                        return;
                    case RangeVerdict::RangesIgnored:
                        // An extra connection is not worth a restart; the last one is.
                        if (!EndUnlessLast(connection))
                            End(SegmentedEnding::RangesIgnored);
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
                        Working(+1);
                    bWorked = true;
                    if (!Transfer(nId, *pBody, range->nBegin, pBuffer.get()))
                        failure = std::make_exception_ptr(CInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED));
                }
            } catch (const CInternetException& e) {
                if (m_stop.IsStopRequested())
                    throw CInterruptedException();
                if (Over())
                    return;
                if (!IsTransientInternetError(e))
                    throw;
                bRefused = !bWorked;
                failure = std::current_exception();
            }
            if (!failure)
                continue;
            if (AfterFailed(connection, bRefused, failure, retryAfter, dwStatus) == AfterFailure::EndConnection)
                return;
        }
    }

    // Reads the body into the part from nAt on, as far as the connection's range goes;
    // false when the body ended before that.
    bool Transfer(unsigned nId, CHttpBody& body, std::uint64_t nAt, char* pBuffer)
    {
        std::uint64_t nWriteBackFrom = nAt;
        for (;;) {
            std::uint64_t nLeft = 0;
            {
                const std::lock_guard lock(m_lock);
                if (Over())
                    return true;
                nLeft = m_table.EndOf(nId).value_or(nAt) - nAt;
            }
            if (nLeft == 0)
                return true;
            std::size_t nBlock = BufferSize();
            {
                const std::lock_guard lock(m_limiterLock);
                nBlock = m_limiter.BlockSize(nBlock);
            }
            const std::size_t n = body.Read(pBuffer, static_cast<std::size_t>(std::min<std::uint64_t>(nBlock, nLeft)));
            if (n == 0)
                return false;
            std::uint64_t nClaimed = 0;
            {
                const std::lock_guard lock(m_lock);
                if (Over())
                    return true;
                nClaimed = m_table.Claim(nId, n);
            }
            if (nClaimed > 0) {
                m_part.WriteAt(nAt, pBuffer, static_cast<std::size_t>(nClaimed));
                const std::lock_guard lock(m_lock);
                m_table.Written(nId, {nAt, nAt + nClaimed}, Clock::now());
                nAt += nClaimed;
                if (m_table.Finished().Count() - m_part.Recorded().finished.Count() >= kRecordEvery ||
                    m_table.Complete())
                    m_changed.NotifyAll();
            }
            if (nAt - nWriteBackFrom >= kWriteBackStep) {
                m_part.StartWriteBack(nWriteBackFrom, nAt - nWriteBackFrom);
                nWriteBackFrom = nAt;
            }
            std::chrono::nanoseconds pause{0};
            {
                const std::lock_guard lock(m_limiterLock);
                pause = m_limiter.Account(n, CRateLimiter::Clock::now());
            }
            if (m_stop.WaitFor(pause))
                throw CInterruptedException();
            if (nClaimed < n)
                return true; // the rest of the range went to another connection
        }
    }

    // After a failed attempt: an extra connection refused while others work ends, and
    // the host gets no more than those; any other failure waits and tries again while
    // retries are left, and the last connection then ends the file with it.
    AfterFailure AfterFailed(Connection& connection, bool bRefused, std::exception_ptr failure,
                             std::optional<milliseconds> retryAfter, DWORD dwStatus)
    {
        unsigned nFailures = 0;
        {
            std::unique_lock lock(m_lock);
            m_table.GiveBack(connection.nId);
            m_changed.NotifyAll();
            if (bRefused && m_nActive > 1) {
                Leave(connection);
                if (connection.nId != 0 && m_settings.pHosts != nullptr)
                    m_settings.pHosts->Refused(m_strHost);
                m_bNoMore = true;
                return AfterFailure::EndConnection;
            }
            // Failures in a row for the file; new bytes since the last one start again.
            const std::uint64_t nFinished = m_table.Finished().Count();
            m_nFailures = nFinished > m_nFinishedAtFailure ? 1 : m_nFailures + 1;
            m_nFinishedAtFailure = nFinished;
            nFailures = m_nFailures;
            const bool bLast = m_nActive == 1;
            const bool bTooLong = retryAfter && *retryAfter > m_settings.retry.longestRetryAfter;
            if (nFailures > m_settings.retry.nRetries || bTooLong) {
                if (!bLast) {
                    Leave(connection);
                    return AfterFailure::EndConnection;
                }
                if (bTooLong)
                    throw CHttpStatusException(dwStatus, std::chrono::ceil<std::chrono::seconds>(*retryAfter));
                std::rethrow_exception(failure);
            }
        }
        const milliseconds wait = RetryWait(nFailures, retryAfter, m_settings.retry);
        m_observer.OnRetry(nFailures, wait);
        if (m_stop.WaitFor(wait))
            throw CInterruptedException();
        return AfterFailure::TryAgain;
    }

    // True when other connections go on, and this one may end.
    bool EndUnlessLast(Connection& connection)
    {
        const std::lock_guard lock(m_lock);
        m_table.GiveBack(connection.nId);
        m_bNoMore = true;
        if (m_nActive <= 1)
            return false;
        Leave(connection);
        return true;
    }

    void End(SegmentedEnding ending)
    {
        const std::lock_guard lock(m_lock);
        if (!m_ending)
            m_ending = ending;
        m_changed.NotifyAll();
    }

    void AbortAll()
    {
        m_bAborted = true;
        for (const auto& pConnection : m_connections) {
            if (pConnection->pSource != nullptr)
                pConnection->pSource->Abort();
        }
    }

    void JoinAll()
    {
        for (const auto& pConnection : m_connections) {
            if (pConnection->thread.Joinable())
                pConnection->thread.Join();
        }
    }

    void RecordFinished(std::unique_lock<CCriticalSection>& lock)
    {
        const CByteRanges finished = m_table.Finished();
        lock.unlock();
        try {
            m_part.Record(finished);
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
    }

    void Tell(std::unique_lock<CCriticalSection>& lock)
    {
        const std::uint64_t nDone = m_table.Finished().Count();
        const unsigned nOpen = m_nWorking;
        m_report.nBytes = nDone;
        lock.unlock();
        if (nOpen != m_nToldOpen) {
            m_observer.OnConnections(nOpen);
            m_nToldOpen = nOpen;
        }
        m_observer.OnProgress(nDone);
        lock.lock();
    }

    const CString m_strLink;
    const std::string m_strHost;
    const CDownloadSettings& m_settings;
    CHttpSource& m_firstSource;
    CSegmentedStart& m_start;
    CDownloadObserver& m_observer;
    CStopSignal& m_stop;
    CDownloadReport& m_report;
    CRangedPartFile m_part;

    CCriticalSection m_lock; // guards what follows, up to the limiter
    CConditionVariable m_changed;
    CSegmentTable m_table;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::optional<ByteRange> m_firstRange; // the first connection's, for its answer under way
    unsigned m_nOpen = 0;    // connection threads running
    unsigned m_nActive = 0;  // ... of which have not decided to end
    unsigned m_nWorking = 0; // ... of which an answer was of use
    unsigned m_nNextId = 1;
    unsigned m_nToldOpen = 0;
    bool m_bNoMore = false;  // the host takes no more connections for this file
    bool m_bAborted = false; // the run is over: connections stop at once
    unsigned m_nFailures = 0;
    std::uint64_t m_nFinishedAtFailure = 0;
    std::exception_ptr m_failure;
    std::optional<SegmentedEnding> m_ending;

    CCriticalSection m_limiterLock;
    CRateLimiter m_limiter;
};

} // namespace

SegmentedEnding DownloadSegmented(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                                  CHttpSource& source, CSegmentedStart start, CDownloadObserver& observer,
                                  CStopSignal& stop, CDownloadReport& report)
{
    return CSegmentedRun(strLink, strPath, settings, source, start, observer, stop, report).Run();
}
