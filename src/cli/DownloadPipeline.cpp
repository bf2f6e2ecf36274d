#include "DownloadPipeline.h"

#include <algorithm>
#include <mutex>

#include "download/DownloadErrors.h"
#include "download/InternetHttpSource.h"
#include "download/PartFile.h"
#include "download/SafeFileName.h"

namespace {

// Downloads that are done wait here for an earlier, longer one, so that the threads go
// on with the next files meanwhile; results are small.
constexpr unsigned kExtraDownloadWindow = 64;

SlotEnd EndOf(const CDownloadResult& download)
{
    if (download.error.kind == ErrorKind::Interrupted)
        return SlotEnd::Interrupted;
    if (download.error.IsFailure())
        return SlotEnd::Failed;
    return download.report.bAlreadyThere ? SlotEnd::AlreadyThere : SlotEnd::Complete;
}

CFailure InterruptedFailure()
{
    try {
        throw CInterruptedException();
    } catch (...) {
        return FailureFromCurrentException();
    }
}

} // namespace

CDownloadPipeline::CDownloadPipeline(const CResolveOptions& options, const CMediaLinkScanner& scanner,
                                     CResultFormatter& formatter, CProgressView& view, CStopSignal& stop)
    : m_scanner(scanner), m_formatter(formatter), m_view(view), m_stop(stop),
      m_strOutputDir(options.m_download.m_strOutputDir.c_str()), m_rules(AfxGetFileNameRules(m_strOutputDir)),
      m_names(m_rules),
      m_downloads(
          options.m_nJobs, [this](const CFileJob& job) { return Download(job); },
          [this](CPageResult& result) { Report(result); }, options.m_nJobs + kExtraDownloadWindow),
      m_pages(
          options.m_nJobs, [this](const CString& strUrl) { return Resolve(strUrl); },
          [this](CPageResult& result) { OnResolved(result); })
{
    m_settings.bForce = options.m_download.m_bForce;
    m_settings.retry = RetrySettings::FromEnvironment(options.m_download.m_nRetries);
    m_settings.nBytesPerSecond = options.m_download.m_nBytesPerSecond;
    m_settings.nConnections = options.m_download.m_nConnections;
    // A session for each file, and for each of its extra connections.
    m_settings.openSource = [stallTimeout = std::chrono::milliseconds(
                                 std::chrono::seconds(options.m_download.m_nStallSeconds))] {
        return OpenInternetHttpSource(stallTimeout);
    };
    m_settings.pHosts = &m_hosts;
    if (!m_strOutputDir.IsEmpty()) {
        try {
            AfxCreateDirectories(m_strOutputDir);
        } catch (...) {
            m_outputDirFailure = FailureFromCurrentException();
        }
    }
}

void CDownloadPipeline::Submit(CString strUrl)
{
    m_pages.Submit(std::move(strUrl));
}

void CDownloadPipeline::Finish()
{
    m_pages.Finish();
    m_downloads.Finish();
}

CPageResult CDownloadPipeline::Resolve(const CString& strUrl) const
{
    if (!m_stop.IsStopRequested())
        return ResolvePage(strUrl, m_scanner);
    CPageResult result;
    result.m_strUrl = strUrl;
    result.m_outcome = PageOutcome::Failed;
    result.m_error = InterruptedFailure();
    return result;
}

// One at a time, in input order.
void CDownloadPipeline::OnResolved(CPageResult& result)
{
    CFileJob job{std::move(result), CString()};
    job.result.m_download.emplace();
    if (job.result.m_outcome == PageOutcome::Found) {
        job.strName = m_names.Claim(MakeSafeFileName(job.result.m_strMediaLink, m_rules));
        job.result.m_download->strPath = AfxJoinPath(m_strOutputDir, job.strName);
    }
    m_downloads.Submit(std::move(job));
}

CPageResult CDownloadPipeline::Download(const CFileJob& job)
{
    CPageResult result = job.result;
    if (result.m_outcome != PageOutcome::Found)
        return result;
    CDownloadResult& download = *result.m_download;
    if (m_outputDirFailure.IsFailure()) {
        download.error = m_outputDirFailure;
        return result;
    }
    const std::shared_ptr<CProgressSlot> pSlot = m_view.Add(job.strName);
    {
        std::lock_guard lock(m_runningLock);
        m_running.push_back(pSlot);
    }
    try {
        const std::unique_ptr<CHttpSource> pSource = m_settings.openSource();
        DownloadMediaFile(result.m_strMediaLink, download.strPath, m_settings, *pSource, *pSlot, m_stop,
                          download.report);
    } catch (...) {
        download.error = FailureFromCurrentException();
    }
    m_view.Remove(pSlot, download.report.nBytes, EndOf(download));
    {
        std::lock_guard lock(m_runningLock);
        std::erase(m_running, pSlot);
    }
    return result;
}

void CDownloadPipeline::WriteWhatIsKnown()
{
    m_downloads.Abandon([this](const CFileJob& job) { return Unfinished(job); });
}

// What a download not done yet has: the bytes in its part, kept for the next run.
CPageResult CDownloadPipeline::Unfinished(const CFileJob& job) const
{
    CPageResult result = job.result;
    if (result.m_outcome != PageOutcome::Found || m_outputDirFailure.IsFailure())
        return result;
    CDownloadResult& download = *result.m_download;
    download.error = InterruptedFailure();
    try {
        CPartFile part(download.strPath);
        part.Open();
        download.report.nBytes = part.BytesThere();
    } catch (...) {
        // Unreadable: no bytes reported; the part stays as it is either way.
    }
    std::lock_guard lock(m_runningLock);
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [&job](const auto& pSlot) { return pSlot->Name() == job.strName; });
    download.report.bResumed = it != m_running.end() && (*it)->Continues();
    return result;
}

void CDownloadPipeline::Report(CPageResult& result)
{
    m_formatter.Write(result);
    m_bSomeNotFound |= result.m_outcome == PageOutcome::NotFound;
    m_bSomeFailed |= result.m_outcome == PageOutcome::Failed || result.m_download->error.IsFailure();
}
