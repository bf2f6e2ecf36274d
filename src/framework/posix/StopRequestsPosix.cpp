#include "framework/StopRequests.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

void AfxHandleStopRequests(std::function<void(int nRequest)> handler)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked first, so that every thread started from here on inherits the mask and
    // only sigwait below ever takes these signals.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    try {
        std::thread([signals, handler = std::move(handler)] {
            for (int nRequest = 1;; ++nRequest) {
                int nSignal = 0;
                if (sigwait(&signals, &nSignal) != 0)
                    return;
                handler(nRequest);
            }
        }).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr); // no thread: the default actions stay
        throw;
    }
}
