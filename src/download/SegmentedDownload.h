// Fetching one file over several connections at once, each on its own thread with a
// source of its own: the missing bytes are cut into pieces, each connection asks for its
// piece with Range and If-Range and writes what comes at its offset in the part, and a
// connection that is done takes over from the slowest. Only answers for the very version
// the part holds are written, so a file is never mixed from two versions; an answer that
// shows the file changed ends the whole run, for the caller to start again.
#pragma once

#include <cstdint>
#include <memory>

#include "DownloadObserver.h"
#include "HttpSource.h"
#include "MediaDownload.h"
#include "PartRecord.h"
#include "StopSignal.h"

struct CSegmentedStart {
    CPartRecord record;     // ranged: the version, its length and what is on disk already
    bool bFresh = false;    // the part must be emptied and sized first
    std::unique_ptr<CHttpBody> pFirst; // an answer already under way (may be null) ...
    std::uint64_t nFirstOffset = 0;    // ... from this byte of the file
};

enum class SegmentedEnding {
    Done,          // the file has its final name
    Changed,       // the server's file changed: start again from nothing
    RangesIgnored, // the server ignores ranges after all: start again over one connection
};

// Raises what the single-connection download raises; the part and its record stay.
// source: the first connection's; the others come from settings.openSource.
SegmentedEnding DownloadSegmented(const CString& strLink, const CString& strPath, const CDownloadSettings& settings,
                                  CHttpSource& source, CSegmentedStart start, CDownloadObserver& observer,
                                  CStopSignal& stop, CDownloadReport& report);
