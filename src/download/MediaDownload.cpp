#include "MediaDownload.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "DownloadErrors.h"
#include "HostPlace.h"
#include "HttpHeaderParsers.h"
#include "PartFile.h"
#include "RateLimiter.h"
#include "ResumePolicy.h"
#include "SegmentedDownload.h"
#include "WriteBuffer.h"
#include "framework/Exceptions.h"
#include "framework/FileSystem.h"
#include "framework/InternetErrors.h"

namespace {

using std::chrono::milliseconds;

// Answers that show a changed file empty the part and ask again; a server that keeps
// doing that is broken.
constexpr unsigned kMaxRestarts = 3;
// Smaller files are not worth more than one connection.
constexpr std::uint64_t kSmallestSplit = 2 * 1024 * 1024;

class CDownloadRun {
public:
    CDownloadRun(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                 CHttpSource& source, CDownloadObserver& observer, CStopSignal& stop, CDownloadReport& report)
        : m_strLink(strLink), m_strPath(strPath), m_settings(settings), m_pSource(&source), m_observer(observer),
          m_stop(stop), m_report(report), m_part(strPath), m_limiter(settings.nBytesPerSecond)
    {
    }

    void Run()
    {
        m_part.Open();
        m_report.nBytes = m_part.Size();
        m_nLongest = m_part.Size();
        m_buffer.emplace(m_settings.nBufferSize);
        // Failed attempts in a row; one that took the part further than it has ever been
        // starts the count again, so a slow server that keeps going is never given up on.
        unsigned nFailures = 0;
        for (;;) {
            Interruptible();
            const Ending ending = Attempt();
            const bool bProgress = m_part.Size() > m_nLongest;
            if (bProgress)
                m_nLongest = m_part.Size();
            if (ending.kind == Ending::Done)
                return;
            if (ending.kind == Ending::AgainNow)
                continue;
            if (ending.kind == Ending::EndedEarly) {
                // The body ended without an error before it was whole: ask for the rest
                // at once while answers bring new bytes.
                if (bProgress) {
                    nFailures = 0;
                    continue;
                }
            }
            nFailures = bProgress ? 1 : nFailures + 1;
            if (nFailures > m_settings.retry.nRetries)
                std::rethrow_exception(ending.failure);
            const milliseconds wait = RetryWait(nFailures, ending.retryAfter, m_settings.retry);
            if (ending.retryAfter && *ending.retryAfter > m_settings.retry.longestRetryAfter)
                throw CHttpStatusException(m_nLastStatus, std::chrono::ceil<std::chrono::seconds>(*ending.retryAfter));
            m_observer.OnRetry(nFailures, wait);
            if (m_stop.WaitFor(wait))
                throw CInterruptedException();
        }
    }

private:
    struct Ending {
        enum Kind { Done, AgainNow, EndedEarly, Retry } kind = Done;
        std::exception_ptr failure; // with Retry and EndedEarly: what to raise when no retry is left
        std::optional<milliseconds> retryAfter;
    };

    void Interruptible() const
    {
        if (m_stop.IsStopRequested())
            throw CInterruptedException();
    }

    static Ending AgainNow() { return Ending{Ending::AgainNow, nullptr, std::nullopt}; }

    static Ending EndedEarly()
    {
        return Ending{Ending::EndedEarly,
                      std::make_exception_ptr(CInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED)),
                      std::nullopt};
    }

    static Ending RetryWith(std::exception_ptr failure, std::optional<milliseconds> retryAfter = std::nullopt)
    {
        return Ending{Ending::Retry, std::move(failure), retryAfter};
    }

    Ending Attempt()
    {
        try {
            if (ContinuesRangedPart())
                return AttemptRanged();
            const std::uint64_t nOffset = ResumeOffset(m_part.Size(), m_part.Record(), m_strLink);
            std::unique_ptr<CHttpBody> pBody = m_pSource->Get(m_strLink, ResumeHeaders(nOffset, m_part.Record()));
            const CResponseHead& head = pBody->Head();
            // The rest of a body that ended without a length was asked for to confirm
            // its end; the whole file again can never confirm one.
            if (std::exchange(m_bConfirming, false) && IgnoredRange(head, m_part.Record())) {
                m_bFinalFailure = true;
                throw CUnconfirmedEndException();
            }
            const ResponsePlan plan = PlanForResponse(head, nOffset, m_part.Record());
            std::optional<CPartRecord> fresh;
            switch (plan.action) {
            case ResponseAction::Complete:
                Finish();
                return Ending{};
            case ResponseAction::Restart:
                return Restart();
            case ResponseAction::Retry:
                return RetryStatus(head);
            case ResponseAction::Malformed:
                return RetryWith(
                    std::make_exception_ptr(CInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE)));
            case ResponseAction::Fail:
                throw CHttpStatusException(head.dwStatus);
            case ResponseAction::StartOver:
                fresh = RecordFromResponse(m_strLink, head, plan.nTotal);
                if (ShouldSplit(head, plan.nTotal, *fresh)) {
                    CPartRecord record = *fresh;
                    record.bRanged = true;
                    return Segmented(std::move(pBody), std::move(record), true, 0);
                }
                break;
            case ResponseAction::Append:
                m_report.bResumed = true;
                if (ShouldSplit(head, plan.nTotal, m_part.Record())) {
                    // The part grown from its start goes on as a ranged one.
                    CPartRecord record = m_part.Record();
                    record.nLength = plan.nTotal;
                    record.bRanged = true;
                    record.finished = CByteRanges({ByteRange{0, nOffset}});
                    return Segmented(std::move(pBody), std::move(record), false, nOffset);
                }
                break;
            }
            return Transfer(*pBody, plan.nTotal, fresh);
        } catch (const CInternetException& e) {
            Interruptible(); // an abort surfaces as an internet error
            if (!IsTransientInternetError(e) || m_bFinalFailure)
                throw;
            return RetryWith(std::current_exception());
        }
    }

    // A passing refusal (408, 429, 5xx): after the server's Retry-After, if it gave one.
    Ending RetryStatus(const CResponseHead& head)
    {
        m_nLastStatus = head.dwStatus;
        return RetryWith(std::make_exception_ptr(CHttpStatusException(head.dwStatus)),
                         ParseRetryAfter(head.strRetryAfter.View(), std::chrono::system_clock::now()));
    }

    Ending Restart()
    {
        if (++m_nRestarts > kMaxRestarts)
            AfxThrowInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE);
        StartOver(CPartRecord{m_strLink, {}, {}, {}});
        return AgainNow();
    }

    // A file that could be split goes through a ranged part even over one connection:
    // its record then lets the bytes go to the disk while the download runs, on another
    // thread than the one that reads them, so the flush at the end has little left.
    bool ShouldSplit(const CResponseHead& head, std::optional<std::uint64_t> nTotal, const CPartRecord& record) const
    {
        return m_settings.openSource && !m_bNoSplit && CanSplit(head, nTotal, record, kSmallestSplit);
    }

    // A part fetched over several connections goes on so, whatever the connections asked
    // for now: its bytes are not one run from the start.
    bool ContinuesRangedPart() const
    {
        const CPartRecord& record = m_part.Record();
        return record.bRanged && !m_bNoSplit && record.strUrl == m_strLink && record.HasValidator() &&
               record.nLength;
    }

    Ending AttemptRanged()
    {
        const CPartRecord record = m_part.Record();
        const std::uint64_t nLength = *record.nLength;
        const std::uint64_t nFirst = record.finished.FirstMissing(nLength).value_or(nLength);
        if (nFirst == nLength) {
            Finish(); // stopped between its last byte and its final name
            return Ending{};
        }
        const ByteRange rest{nFirst, nLength};
        std::unique_ptr<CHttpBody> pBody = m_pSource->Get(m_strLink, RangeHeaders(rest, record));
        const CResponseHead& head = pBody->Head();
        switch (CheckRangeAnswer(head, rest, record)) {
        case RangeVerdict::Fits:
            m_report.bResumed = true;
            return Segmented(std::move(pBody), record, false, nFirst);
        case RangeVerdict::RangesIgnored:
            m_bNoSplit = true;
            return Restart();
        case RangeVerdict::Changed:
            return Restart();
        case RangeVerdict::Retry:
            return RetryStatus(head);
        case RangeVerdict::OtherRange:
        case RangeVerdict::Malformed:
            return RetryWith(std::make_exception_ptr(CInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE)));
        case RangeVerdict::Fail:
            break;
        }
        throw CHttpStatusException(head.dwStatus);
    }

    // The connections retry by themselves: what ends them ends the file.
    Ending Segmented(std::unique_ptr<CHttpBody> pBody, CPartRecord record, bool bFresh, std::uint64_t nOffset)
    {
        m_part.Close();
        CSegmentedStart start{std::move(record), bFresh, std::move(pBody), nOffset};
        SegmentedEnding ending = SegmentedEnding::Done;
        try {
            ending = DownloadSegmented(m_strLink, m_strPath, m_settings, *m_pSource, std::move(start), m_observer,
                                       m_stop, m_report);
        } catch (...) {
            m_bFinalFailure = true;
            throw;
        }
        m_part.Open(); // what the connections left
        RenewSource();
        switch (ending) {
        case SegmentedEnding::Done:
            return Ending{};
        case SegmentedEnding::RangesIgnored:
            m_bNoSplit = true;
            break;
        case SegmentedEnding::Changed:
            break;
        }
        return Restart();
    }

    // The connections' end aborted the source they started from; the next attempt gets
    // one of its own, which a stop aborts too.
    void RenewSource()
    {
        m_ownAbort.reset();
        m_pOwnSource = m_settings.openSource();
        CHttpSource* pSource = m_pOwnSource.get();
        m_pSource = pSource;
        m_ownAbort.emplace(m_stop, [pSource] { pSource->Abort(); });
    }

    // fresh: the body is the whole file from its first byte, of that record. The part is
    // emptied for it only once its first byte is here, so that an answer that brings
    // nothing destroys nothing.
    Ending Transfer(CHttpBody& body, std::optional<std::uint64_t> nTotal, std::optional<CPartRecord> fresh)
    {
        std::uint64_t nAt = fresh ? 0 : m_part.Size(); // where this body has brought the file
        m_report.nConnections = 1;
        m_observer.OnResponse(nAt, nTotal);
        const std::size_t nBlock = m_limiter.BlockSize(m_settings.nBufferSize);
        for (;;) {
            Interruptible();
            std::size_t n = body.Read(m_buffer->Get(), nBlock);
            if (n == 0)
                break;
            const bool bTooLong = nTotal && n > *nTotal - nAt;
            if (bTooLong)
                n = static_cast<std::size_t>(*nTotal - nAt); // nothing beyond the announced end
            if (fresh) {
                StartOver(*fresh);
                fresh.reset();
            }
            Append(m_buffer->Get(), n);
            nAt += n;
            m_observer.OnProgress(nAt);
            if (bTooLong)
                AfxThrowInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE);
            if (m_stop.WaitFor(m_limiter.Account(n, CRateLimiter::Clock::now())))
                throw CInterruptedException();
        }
        if (!EndsTheFile(body, nAt, nTotal)) {
            m_bConfirming = !nTotal && nAt > 0;
            return EndedEarly();
        }
        if (fresh)
            StartOver(*fresh); // an empty file
        Finish();
        return Ending{};
    }

    // Whether a body that ended without an error at nAt ended the file. Without a length,
    // where the layer may end a cut body as a whole one, a body that brought nothing is
    // a cut head, and one with a validator is asked for its rest: a 416 then confirms
    // the end. One without a validator can be confirmed by nothing and is taken.
    bool EndsTheFile(const CHttpBody& body, std::uint64_t nAt, std::optional<std::uint64_t> nTotal) const
    {
        if (nTotal)
            return nAt == *nTotal;
        if (body.ReportsCutBodies())
            return true;
        return nAt > 0 && !m_part.Record().HasValidator();
    }

    void Append(const char* pData, std::size_t nCount)
    {
        try {
            m_part.Append(pData, nCount);
        } catch (...) {
            m_report.nBytes = m_part.Size();
            throw;
        }
        m_report.nBytes = m_part.Size();
    }

    void StartOver(const CPartRecord& record)
    {
        m_part.StartOver(record);
        m_report.bResumed = false;
        m_report.nBytes = 0;
    }

    void Finish()
    {
        m_part.Complete(m_settings.bForce);
        m_report.bComplete = true;
        m_report.nBytes = m_part.Size();
    }

    CString m_strLink;
    CString m_strPath;
    const CDownloadSettings& m_settings;
    CHttpSource* m_pSource;
    std::unique_ptr<CHttpSource> m_pOwnSource;
    CDownloadObserver& m_observer;
    CStopSignal& m_stop;
    std::optional<CStopSignal::CAbortScope> m_ownAbort; // before m_pOwnSource goes
    CDownloadReport& m_report;
    CPartFile m_part;
    CRateLimiter m_limiter;
    std::optional<CWriteBuffer> m_buffer; // from the downloads before, for those after
    unsigned m_nRestarts = 0;
    std::uint64_t m_nLongest = 0; // the longest the part has been
    DWORD m_nLastStatus = 0;
    bool m_bNoSplit = false;      // the server ignores ranges after all: one connection
    bool m_bFinalFailure = false; // a failure that no retry can mend
    bool m_bConfirming = false;   // the next request asks for the rest of a body without a length
};

} // namespace

void DownloadMediaFile(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                       CHttpSource& source, CDownloadObserver& observer, CStopSignal& stop,
                       CDownloadReport& report)
{
    report = CDownloadReport();
    std::uint64_t nExisting = 0;
    if (AfxGetPathKind(strPath, &nExisting) != PathKind::Missing && !settings.bForce) {
        report.bComplete = report.bAlreadyThere = true;
        report.nBytes = nExisting;
        return;
    }
    if (stop.IsStopRequested())
        throw CInterruptedException();
    // A place among the host's connections for the download's first one, held to its end;
    // downloads beyond the host's count wait for one to end.
    std::optional<CHostPlace> place;
    if (settings.pHosts != nullptr)
        place.emplace(*settings.pHosts, HostOfUrl(strLink.View()), stop);
    // Stopping aborts a request that waits on the network, on whatever thread it runs.
    const CStopSignal::CAbortScope abortOnStop(stop, [&source] { source.Abort(); });
    CDownloadRun(strLink, strPath, settings, source, observer, stop, report).Run();
}
