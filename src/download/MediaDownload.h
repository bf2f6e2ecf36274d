// Downloads one media file into its final name through a part file: resumed from what
// an earlier attempt left when the server's version is still the same, retried on
// passing failures with growing waits, at most at a given rate, and stopped at once
// when asked to. Memory stays at one fixed buffer whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "DownloadObserver.h"
#include "HostConnections.h"
#include "HttpSource.h"
#include "RetryPolicy.h"
#include "StopSignal.h"
#include "framework/CString.h"

struct CDownloadSettings {
    bool bForce = false; // replace a file already under the final name
    RetrySettings retry;
    std::uint64_t nBytesPerSecond = 0; // 0: no limit
    std::size_t nBufferSize = 256 * 1024;
    // Up to this many connections for one file, when its server allows ranges. Each
    // connection past the first gets a source of its own from openSource, and takes a
    // place of the host's in *pHosts; without either a file uses one connection.
    unsigned nConnections = 1;
    std::function<std::unique_ptr<CHttpSource>()> openSource;
    CHostConnections* pHosts = nullptr;
};

// What is on disk for the download, filled in as it goes, so that it holds also when
// the download raises.
struct CDownloadReport {
    bool bComplete = false;    // the final name holds the whole file
    bool bAlreadyThere = false; // ... and it was there before: nothing was fetched
    std::uint64_t nBytes = 0;  // the file's size, or the part's when not complete
    bool bResumed = false;     // the file continues bytes fetched by an earlier attempt
    unsigned nConnections = 0; // the most connections open at once for the file
};

// Fetches strLink into strPath. Raises CInternetException, CFileException (naming the
// file), CHttpStatusException, CInterruptedException or CMemoryException; the part file
// and its record stay for the next run in every case.
void DownloadMediaFile(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                       CHttpSource& source, CDownloadObserver& observer, CStopSignal& stop,
                       CDownloadReport& report);
