#include "StopHandling.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ProgressView.h"
#include "ResolveOptions.h"
#include "framework/StopRequests.h"
#include "framework/Threads.h"

namespace {

// Long enough for the transfers to stop and the results to be written; a page fetch
// that does not end by then (it has no way to be stopped) is not waited for.
constexpr auto kGraceTime = std::chrono::seconds(5);

// Guards g_pWrite. An end that writes holds it until the process is gone, so that
// what it calls cannot go away under it.
CCriticalSection& WriteLock()
{
    static CCriticalSection lock; // lives until the process ends, as the threads may
    return lock;
}
const std::function<void()>* g_pWrite = nullptr;
std::atomic<bool> g_bEnding{false};

[[noreturn]] void Exit()
{
    CProgressView::RestoreTerminalNow();
    std::_Exit(kExitInterrupted);
}

[[noreturn]] void EndNow()
{
    if (!g_bEnding.exchange(true)) {
        WriteLock().lock();
        if (g_pWrite != nullptr) {
            try {
                (*g_pWrite)();
            } catch (...) {
                // What could not be written is lost; the parts stay all the same.
            }
        }
    }
    Exit();
}

// On a thread of its own, so that a further request is still taken while the results
// are written (the POSIX backend takes requests on one thread).
void StartEnding()
{
    if (g_bEnding)
        Exit();
    try {
        CWorkerThread([] { EndNow(); }).Detach();
    } catch (const std::system_error&) {
        EndNow();
    }
}

} // namespace

void HandleStopRequests(CStopSignal& stop)
{
    AfxHandleStopRequests([&stop](int nRequest) {
        if (nRequest > 1) {
            StartEnding();
            return;
        }
        stop.RequestStop();
        CWorkerThread([] {
            std::this_thread::sleep_for(kGraceTime);
            EndNow();
        }).Detach();
    });
}

CWriteBeforeForcedEnd::CWriteBeforeForcedEnd(std::function<void()> write) : m_write(std::move(write))
{
    std::lock_guard lock(WriteLock());
    g_pWrite = &m_write;
}

CWriteBeforeForcedEnd::~CWriteBeforeForcedEnd()
{
    std::lock_guard lock(WriteLock());
    g_pWrite = nullptr;
}
