#include <windows.h>

#include <atomic>
#include <utility>

#include "framework/StopRequests.h"

namespace {

std::function<void(int)> g_handler;
std::atomic<int> g_nRequests{0};

// The system calls this on a thread of its own for each event.
BOOL WINAPI OnConsoleControl(DWORD dwEvent)
{
    switch (dwEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_handler(++g_nRequests);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void AfxHandleStopRequests(std::function<void(int nRequest)> handler)
{
    g_handler = std::move(handler);
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}
