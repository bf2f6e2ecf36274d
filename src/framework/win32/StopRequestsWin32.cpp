#include <windows.h>

#include <mutex>
#include <utility>

#include "framework/StopRequests.h"
#include "framework/Threads.h"

namespace {

// A console may report one key press twice (Wine 8's raises Ctrl+C twice for a key-down
// written together with other input); an event this soon after the last one belongs to
// the same press. Under load the two can come further apart: the second then ends the
// program at once, which still writes what it has.
constexpr DWORD kSamePressMs = 500;

std::function<void(int)> g_handler;
CCriticalSection* g_pLock = nullptr; // events come on threads of their own
int g_nRequests = 0;
DWORD g_dwLastEvent = 0;

// The request's number, or 0 when the event repeats the last one.
int CountRequest(DWORD dwEvent)
{
    const std::lock_guard lock(*g_pLock);
    const DWORD dwNow = ::GetTickCount();
    const bool bKeyRepeat = dwEvent != CTRL_CLOSE_EVENT && g_nRequests > 0 && dwNow - g_dwLastEvent < kSamePressMs;
    g_dwLastEvent = dwNow;
    return bKeyRepeat ? 0 : ++g_nRequests;
}

// The system calls this on a thread of its own for each event.
BOOL WINAPI OnConsoleControl(DWORD dwEvent)
{
    switch (dwEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (const int nRequest = CountRequest(dwEvent))
            g_handler(nRequest);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void AfxHandleStopRequests(std::function<void(int nRequest)> handler)
{
    g_handler = std::move(handler);
    static CCriticalSection lock; // lives until the process ends, as the handler may
    g_pLock = &lock;
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}
