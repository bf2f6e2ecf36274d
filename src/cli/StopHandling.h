// Ctrl+C and SIGTERM while downloading. The first request stops the transfers through
// stop; the run then ends by itself, writing what it has, with status 130. A second
// request, or a run still going a few seconds after the first, ends the program at
// once, with the cursor given back first. Part files hold only whole writes, so they
// stay good for the next run either way.
#pragma once

#include "download/StopSignal.h"

// Call before any other thread starts; stop must outlive the program's threads.
void HandleStopRequests(CStopSignal& stop);
