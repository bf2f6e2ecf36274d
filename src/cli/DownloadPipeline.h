// quarn-resolve --download: pages are resolved up to N at a time, each found link's
// file is downloaded, also up to N at a time, and the results reach the formatter in
// input order. File names are given out in input order, so that of two pages with the
// same name the second in the input gets " (2)".
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "OrderedJobRunner.h"
#include "ProgressView.h"
#include "ResolveOptions.h"
#include "ResolvePage.h"
#include "ResultFormatter.h"
#include "download/HostConnections.h"
#include "download/MediaDownload.h"
#include "download/RunNames.h"
#include "download/StopSignal.h"
#include "framework/FileSystem.h"
#include "link/MediaLinkScanner.h"

class CDownloadPipeline {
public:
    CDownloadPipeline(const CResolveOptions& options, const CMediaLinkScanner& scanner, CResultFormatter& formatter,
                      CProgressView& view, CStopSignal& stop);

    // Blocks while both stages are full.
    void Submit(CString strUrl);
    // Returns once every result is written.
    void Finish();
    // For an end that cannot wait for the transfers: writes at once, in input order,
    // every download's result not written yet, those not done as interrupted; nothing
    // is written after it. Any thread.
    void WriteWhatIsKnown();

    bool SomeNotFound() const noexcept { return m_bSomeNotFound; }
    bool SomeFailed() const noexcept { return m_bSomeFailed; }

private:
    struct CFileJob {
        CPageResult result;
        CString strName;
    };

    CPageResult Resolve(const CString& strUrl) const;
    void OnResolved(CPageResult& result);
    CPageResult Download(const CFileJob& job);
    CPageResult Unfinished(const CFileJob& job) const;
    CNetOptions MediaRequestOptions(const CString& strPageUrl) const;
    void Report(CPageResult& result);

    const CMediaLinkScanner& m_scanner;
    CResultFormatter& m_formatter;
    CProgressView& m_view;
    CStopSignal& m_stop;
    CString m_strOutputDir;
    CFailure m_outputDirFailure; // the folder could not be made: every download fails so
    CHostConnections m_hosts;    // shared by the run's files, so that no host gets too many
    CDownloadSettings m_settings;
    CNetOptions m_net;           // every request's, pages and files
    std::chrono::milliseconds m_stallTimeout;
    FileNameRules m_rules;
    CRunNames m_names;
    bool m_bSomeNotFound = false;
    bool m_bSomeFailed = false;
    mutable CCriticalSection m_runningLock;
    std::vector<std::shared_ptr<CProgressSlot>> m_running; // the downloads under way
    // The second stage first: the first hands its results on to it.
    COrderedJobRunner<CFileJob, CPageResult> m_downloads;
    COrderedJobRunner<CString, CPageResult> m_pages;
};
