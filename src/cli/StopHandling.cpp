#include "StopHandling.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ProgressView.h"
#include "ResolveOptions.h"
#include "framework/StopRequests.h"
#include "framework/Threads.h"

namespace {

// Long enough for the transfers to stop and the results to be written; a page fetch
// that does not end by then (it has no way to be stopped) is not waited for.
constexpr auto kGraceTime = std::chrono::seconds(5);

[[noreturn]] void EndNow()
{
    CProgressView::RestoreTerminalNow();
    std::_Exit(kExitInterrupted);
}

} // namespace

void HandleStopRequests(CStopSignal& stop)
{
    AfxHandleStopRequests([&stop](int nRequest) {
        if (nRequest > 1)
            EndNow();
        stop.RequestStop();
        CWorkerThread([] {
            std::this_thread::sleep_for(kGraceTime);
            EndNow();
        }).Detach();
    });
}
