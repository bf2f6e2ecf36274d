#include "MediaDownload.h"

#include <exception>
#include <memory>
#include <optional>

#include "DownloadErrors.h"
#include "PartFile.h"
#include "RateLimiter.h"
#include "ResumePolicy.h"
#include "framework/Exceptions.h"
#include "framework/FileSystem.h"
#include "framework/InternetApi.h"

namespace {

using std::chrono::milliseconds;

// Answers that do not fit the part empty it and ask again; a server that keeps doing
// that is broken.
constexpr unsigned kMaxRestarts = 3;

class CDownloadRun {
public:
    CDownloadRun(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                 CHttpSource& source, CDownloadObserver& observer, const CStopSignal& stop, CDownloadReport& report)
        : m_strLink(strLink), m_settings(settings), m_source(source), m_observer(observer),
          m_stop(stop), m_report(report), m_part(strPath), m_limiter(settings.nBytesPerSecond)
    {
    }

    void Run()
    {
        m_part.Open();
        m_report.nBytes = m_part.Size();
        m_pBuffer = std::make_unique<char[]>(m_settings.nBufferSize);
        for (unsigned nRetry = 0;;) {
            Interruptible();
            const Ending ending = Attempt();
            if (ending.kind == Ending::Done)
                return;
            if (ending.kind == Ending::AgainNow)
                continue;
            // A passing failure: again after a wait, unless the retries are used up.
            if (nRetry == m_settings.retry.nRetries)
                std::rethrow_exception(ending.failure);
            const milliseconds wait = RetryWait(++nRetry, ending.retryAfter, m_settings.retry);
            if (ending.retryAfter && *ending.retryAfter > m_settings.retry.longestRetryAfter)
                throw CHttpStatusException(m_nLastStatus, std::chrono::ceil<std::chrono::seconds>(*ending.retryAfter));
            m_observer.OnRetry(nRetry, wait);
            if (m_stop.WaitFor(wait))
                throw CInterruptedException();
        }
    }

private:
    struct Ending {
        enum Kind { Done, AgainNow, Retry } kind = Done;
        std::exception_ptr failure; // with Retry: what to raise when no retry is left
        std::optional<milliseconds> retryAfter;
    };

    void Interruptible() const
    {
        if (m_stop.IsStopRequested())
            throw CInterruptedException();
    }

    static Ending AgainNow() { return Ending{Ending::AgainNow, nullptr, std::nullopt}; }

    static Ending RetryWith(std::exception_ptr failure, std::optional<milliseconds> retryAfter = std::nullopt)
    {
        return Ending{Ending::Retry, std::move(failure), retryAfter};
    }

    Ending Attempt()
    {
        try {
            const std::uint64_t nOffset = ResumeOffset(m_part.Size(), m_part.Record(), m_strLink);
            const std::unique_ptr<CHttpBody> pBody = m_source.Get(m_strLink, ResumeHeaders(nOffset, m_part.Record()));
            const CResponseHead& head = pBody->Head();
            const ResponsePlan plan = PlanForResponse(head, nOffset, m_part.Record());
            switch (plan.action) {
            case ResponseAction::Complete:
                Finish();
                return Ending{};
            case ResponseAction::Restart:
                if (++m_nRestarts > kMaxRestarts)
                    AfxThrowInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE);
                StartOver(CPartRecord{m_strLink, {}, {}, {}});
                return AgainNow();
            case ResponseAction::Retry:
                m_nLastStatus = head.dwStatus;
                return RetryWith(std::make_exception_ptr(CHttpStatusException(head.dwStatus)),
                                 ParseRetryAfter(head.strRetryAfter.View(), std::chrono::system_clock::now()));
            case ResponseAction::Fail:
                throw CHttpStatusException(head.dwStatus);
            case ResponseAction::StartOver:
                StartOver(RecordFromResponse(m_strLink, head, plan.nTotal));
                break;
            case ResponseAction::Append:
                m_report.bResumed = true;
                break;
            }
            return Transfer(*pBody, plan.nTotal);
        } catch (const CInternetException& e) {
            Interruptible(); // an abort surfaces as an internet error
            if (!IsTransientInternetError(e.m_dwError))
                throw;
            return RetryWith(std::current_exception());
        }
    }

    Ending Transfer(CHttpBody& body, std::optional<std::uint64_t> nTotal)
    {
        m_observer.OnResponse(m_part.Size(), nTotal);
        const std::uint64_t nStart = m_part.Size();
        const std::size_t nBlock = m_limiter.BlockSize(m_settings.nBufferSize);
        for (;;) {
            Interruptible();
            std::size_t n = body.Read(m_pBuffer.get(), nBlock);
            if (n == 0)
                break;
            const bool bTooLong = nTotal && n > *nTotal - m_part.Size();
            if (bTooLong)
                n = static_cast<std::size_t>(*nTotal - m_part.Size()); // nothing beyond the announced end
            m_part.Append(m_pBuffer.get(), n);
            m_report.nBytes = m_part.Size();
            m_observer.OnProgress(m_part.Size());
            if (bTooLong)
                AfxThrowInternetException(afxnet::ERROR_HTTP_INVALID_SERVER_RESPONSE);
            if (m_stop.WaitFor(m_limiter.Account(n, CRateLimiter::Clock::now())))
                throw CInterruptedException();
        }
        if (nTotal && m_part.Size() < *nTotal) {
            // The body ended early without an error from the layer: ask for the rest, at
            // once while each answer brings bytes.
            if (m_part.Size() > nStart)
                return AgainNow();
            return RetryWith(std::make_exception_ptr(CInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED)));
        }
        Finish();
        return Ending{};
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
    const CDownloadSettings& m_settings;
    CHttpSource& m_source;
    CDownloadObserver& m_observer;
    const CStopSignal& m_stop;
    CDownloadReport& m_report;
    CPartFile m_part;
    CRateLimiter m_limiter;
    std::unique_ptr<char[]> m_pBuffer;
    unsigned m_nRestarts = 0;
    DWORD m_nLastStatus = 0;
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
    // Stopping aborts a request that waits on the network, on whatever thread it runs.
    const CStopSignal::CAbortScope abortOnStop(stop, [&source] { source.Abort(); });
    CDownloadRun(strLink, strPath, settings, source, observer, stop, report).Run();
}
