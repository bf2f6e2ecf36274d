// How long a request may take, from the defaults and the environment's overrides; the
// same on every backend.
//
//   connect  30 s   QUARN_CONNECT_TIMEOUT_MS  name lookup, TCP connect, proxy and TLS handshake
//   stall    30 s   QUARN_STALL_TIMEOUT_MS    longest wait for the next byte once the request
//                                             is sent, headers included, within one call
//   total   300 s   QUARN_TOTAL_TIMEOUT_MS    whole request, from opening to its last byte;
//                                             none for a download (binary transfer)
#pragma once

#include "Types.h"

namespace afxnet {

struct CTimeouts {
    long nConnectMs = 30'000;
    long nStallMs = 30'000;
    long nTotalMs = 300'000;
};

// The defaults, each replaced by its variable when that holds a positive whole number of
// milliseconds. Read when a session opens.
CTimeouts TimeoutsFromEnvironment();

// Sets one of them by WinINet's option number (INTERNET_OPTION_CONNECT_TIMEOUT, or
// INTERNET_OPTION_RECEIVE_TIMEOUT for the stall): 0, or ERROR_INTERNET_INTERNAL_ERROR for
// another number or a value that is not a positive one.
DWORD SetTimeoutByOption(CTimeouts& timeouts, DWORD dwOption, DWORD dwMilliseconds);

} // namespace afxnet
