// Ctrl+C and SIGTERM while downloading. The first request stops the transfers through
// stop; the run then ends by itself, writing what it has, with status 130. A second
// request, or a run still going a few seconds after the first, ends the program at
// once with status 130: the results it has are written first (those not done as
// interrupted), then the cursor is given back; a request while they are being written
// ends it without them. Part files hold only whole writes, so they stay good for the
// next run either way.
#pragma once

#include <functional>

#include "download/StopSignal.h"

// Call before any other thread starts; stop must outlive the program's threads.
void HandleStopRequests(CStopSignal& stop);

// While it lives, an end that cannot wait calls write first, on a thread of its own
// while the program's other threads run on.
class CWriteBeforeForcedEnd {
public:
    explicit CWriteBeforeForcedEnd(std::function<void()> write);
    ~CWriteBeforeForcedEnd();
    CWriteBeforeForcedEnd(const CWriteBeforeForcedEnd&) = delete;
    CWriteBeforeForcedEnd& operator=(const CWriteBeforeForcedEnd&) = delete;

private:
    std::function<void()> m_write;
};
