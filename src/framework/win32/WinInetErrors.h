// WinINet's failures in the framework's numbers, and their texts.
#pragma once

#include <windows.h>

#include "framework/InternetApi.h"

// After the framework's header, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace afxnet::wininet {

// Wine's WinINet hands on some socket errors as they are; WinINet's own numbers for them.
DWORD InternetErrorOf(DWORD dwError);

// A certificate failure of the request as the one fault a browser would name first: not
// trusted, then issued for another name, then its dates; other faults as they came.
DWORD CertificateFault(::HINTERNET hRequest, DWORD dwError);

} // namespace afxnet::wininet
