// Ctrl+C and requests to terminate (POSIX: SIGINT and SIGTERM; Windows: the console's
// Ctrl+C, Ctrl+Break and close events), handed to a handler on a thread of their own,
// never inside a signal handler: the handler may lock, notify and write.
#pragma once

#include <functional>

// Installs the handler for the rest of the run; nRequest counts the requests, 1 for the
// first. Call before any other thread starts: on POSIX the signals are then blocked in
// every thread and taken by the framework's thread alone.
void AfxHandleStopRequests(std::function<void(int nRequest)> handler);
