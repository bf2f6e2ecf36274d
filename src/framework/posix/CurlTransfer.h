// Moving a request's transfer on. Nothing runs in the background: the transfer moves only
// while a call waits in Pump, which also keeps the stall and total time-outs.
#pragma once

#include "CurlHandles.h"

namespace afxnet::curl {

// Body bytes have arrived that the reader has not taken yet (also in its own buffer).
bool HasBody(const CNetRequest& request);
// The final response's head is in, or its first body bytes.
bool ResponseBegun(const CNetRequest& request);

// Moves the transfer on until bDone(request) holds, the transfer ends or the session is
// aborted; 0 or the transfer's error code, which stays with the request.
DWORD Pump(CNetRequest& request, bool (*bDone)(const CNetRequest&));

} // namespace afxnet::curl
