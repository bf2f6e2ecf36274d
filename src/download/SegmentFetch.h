// One connection's work in a file fetched over several: a range from the table, its
// answer checked against the part's version, its bytes written at their offsets, again
// until nothing is left to fetch or take over. Failed attempts are retried here; what
// no retry mends ends the run (see AfterFailed in SegmentFetch.cpp).
#pragma once

#include <memory>

#include "HttpSource.h"
#include "SegmentedRunState.h"

// pFirst: an answer already under way for run.firstRange (may be null). bWorked: set
// once an answer of this connection was of use. Raises what ends the whole file.
void FetchSegments(CSegmentedRunState& run, CSegmentConnection& connection, CHttpSource& source,
                   std::shared_ptr<CHttpBody> pFirst, bool& bWorked);
