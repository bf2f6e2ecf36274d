/*
 * Takes page URLs through two ordered stages, one that finds a page's media link and one that
 * downloads its file, and then writes the result. The first stage's hand-over step submits to the
 * second, so a full download window also holds back the resolving. Pages without a link travel
 * through the second stage too, which keeps the output in input order. Errors of either stage are
 * carried as values inside the result. Finish must drain the pages before the downloads, as the
 * first stage feeds the second.
 */
#include "DownloadPipeline.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include "RequestOptions.h"
#include "download/DownloadErrors.h"
#include "download/InternetHttpSource.h"
#include "download/PartFile.h"
#include "download/SafeFileName.h"
#include "framework/AsciiText.h"

namespace {

// Downloads that are done wait here for an earlier, longer one, so that the threads go
// on with the next files meanwhile; results are small.
constexpr unsigned kExtraDownloadWindow = 64;

SlotEnd EndOf(const CDownloadResult& download)
{
    // An interruption also counts as a failure, so it has to be tested before IsFailure.
    if (download.error.kind == ErrorKind::Interrupted)
        return SlotEnd::Interrupted;
    if (download.error.IsFailure())
        return SlotEnd::Failed;
    return download.report.bAlreadyThere ? SlotEnd::AlreadyThere : SlotEnd::Complete;
}

// A page's URL as a Referer: without its user information or fragment, which a
// browser never sends on.
std::string RefererOf(std::string_view url)
{
    url = url.substr(0, url.find('#'));
    // The URL must contain "//"; the caller lets only http and https URLs through.
    const size_t nAuthority = url.find("//") + 2;
    const size_t nAuthorityEnd = std::min(url.find_first_of("/?", nAuthority), url.size());
    const size_t nAt = url.substr(0, nAuthorityEnd).rfind('@');
    if (nAt == std::string_view::npos || nAt < nAuthority)
        return std::string(url);
    return std::string(url.substr(0, nAuthority)) + std::string(url.substr(nAt + 1));
}

CFailure InterruptedFailure()
{
    // Thrown and caught on the spot, so that the kind and message are the same as for an
    // interruption that comes out of a transfer.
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
      m_strOutputDir(options.m_download.m_strOutputDir.c_str()), m_net(options.m_net),
      m_stallTimeout(std::chrono::seconds(options.m_download.m_nStallSeconds)),
      m_rules(AfxGetFileNameRules(m_strOutputDir)),
      m_names(m_rules),
      m_downloads(
          options.m_nJobs, [this](const CFileJob& job) { return Download(job); },
          [this](CPageResult& result) { Report(result); }, options.m_nJobs + kExtraDownloadWindow),
      m_pages(
          options.m_nJobs, [this](const CString& strUrl) { return Resolve(strUrl); },
          [this](CPageResult& result) { OnResolved(result); })
{
    // The stages start their threads only when a job is submitted, so these settings are complete
    // before any job reads them.
    m_settings.bForce = options.m_download.m_bForce;
    m_settings.retry = RetrySettings::FromEnvironment(options.m_download.m_nRetries);
    m_settings.nBytesPerSecond = options.m_download.m_nBytesPerSecond;
    m_settings.nConnections = options.m_download.m_nConnections;
    m_settings.pHosts = &m_hosts;
    if (!m_strOutputDir.IsEmpty()) {
        try {
            // A failure is kept rather than thrown: pages are still resolved, and each link found
            // is reported with this error.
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
    // The order matters: once the first stage is drained, nothing more can be submitted to the
    // second, and waiting for that one then covers every page.
    m_pages.Finish();
    m_downloads.Finish();
}

CPageResult CDownloadPipeline::Resolve(const CString& strUrl) const
{
    // After a stop, pages not begun are no longer fetched, but each still gives a failed result,
    // so none is missing from the output.
    if (!m_stop.IsStopRequested())
        return ResolvePage(strUrl, m_scanner, m_net);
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
    // Set for pages without a link as well, since Report reads the download's error through it.
    job.result.m_download.emplace();
    if (job.result.m_outcome == PageOutcome::Found) {
        // Names are claimed here and not in Download, whose threads run in no fixed order; a
        // second "a.mp4" must be the later one in the input.
        job.strName = m_names.Claim(MakeSafeFileName(job.result.m_strMediaLink, m_rules));
        job.result.m_download->strPath = AfxJoinPath(m_strOutputDir, job.strName);
    }
    // Blocks while the download window is full. The first runner's lock is held during this call,
    // so its workers wait as well.
    m_downloads.Submit(std::move(job));
}

// Runs on several threads at once. The runner's work must not throw, so a failed transfer ends up
// in the result's error.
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
        // Lets Unfinished, on another thread, ask whether this transfer continues an earlier part.
        m_running.push_back(pSlot);
    }
    try {
        // A session for the file, and for each of its extra connections.
        CDownloadSettings settings = m_settings;
        // The options are worked out once and captured by value, so every connection of the file
        // sends the same headers.
        settings.openSource = [stallTimeout = m_stallTimeout, net = MediaRequestOptions(result.m_strUrl)] {
            return OpenInternetHttpSource(stallTimeout, net);
        };
        const std::unique_ptr<CHttpSource> pSource = settings.openSource();
        DownloadMediaFile(result.m_strMediaLink, download.strPath, settings, *pSource, *pSlot, m_stop,
                          download.report);
    } catch (...) {
        download.error = FailureFromCurrentException();
    }
    // Comes after the catch, because EndOf reads the error set there. The report was filled
    // through a reference, so what it holds survives an exception.
    m_view.Remove(pSlot, download.report.nBytes, EndOf(download));
    {
        std::lock_guard lock(m_runningLock);
        std::erase(m_running, pSlot);
    }
    return result;
}

// A media file's requests carry its page's URL as Referer, as a browser playing the page
// would, unless the user named one; a local page gives none.
CNetOptions CDownloadPipeline::MediaRequestOptions(const CString& strPageUrl) const
{
    CNetOptions net = m_net;
    const std::string_view url = strPageUrl.View();
    // A CR, LF or NUL would break the header line, so such a page gives no Referer. The length 3
    // is needed because the literal itself contains a NUL.
    const bool bWebPage = (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))
        && url.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
    if (bWebPage && !HasHeader(net.headers, "Referer"))
        net.headers.push_back("Referer: " + RefererOf(url));
    return net;
}

void CDownloadPipeline::WriteWhatIsKnown()
{
    // Only the second stage is abandoned; it then ignores any page the first one still hands on.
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
        // The count comes from the part on disk, as the running transfer keeps its report in its
        // own copy of the result.
        CPartFile part(download.strPath);
        part.Open();
        download.report.nBytes = part.BytesThere();
    } catch (...) {
        // Unreadable: no bytes reported; the part stays as it is either way.
    }
    // Taken while the runner's lock is held. Download takes it without that lock, so the two
    // cannot block each other.
    std::lock_guard lock(m_runningLock);
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [&job](const auto& pSlot) { return pSlot->Name() == job.strName; });
    // Names are unique within the run. A job still waiting for a thread has no slot and counts as
    // not resumed.
    download.report.bResumed = it != m_running.end() && (*it)->Continues();
    return result;
}

void CDownloadPipeline::Report(CPageResult& result)
{
    // The runner calls this for one result at a time, under its lock, so the two flags need no
    // lock of their own here.
    m_formatter.Write(result);
    m_bSomeNotFound |= result.m_outcome == PageOutcome::NotFound;
    m_bSomeFailed |= result.m_outcome == PageOutcome::Failed || result.m_download->error.IsFailure();
}
