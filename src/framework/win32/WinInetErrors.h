// WinINet's failures in the framework's numbers, and their texts.
#pragma once

#include <windows.h>

#include "framework/InternetApi.h"

// After the framework's header, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace afxnet::wininet {

// The framework's number for a certificate fault it has no closer name for (WinINet's
// own 12175 is a failed decoding, which InternetErrorOf turns into an invalid answer).
constexpr DWORD kOtherCertificateFault = 12175;

// Wine's WinINet hands on some socket errors as they are; WinINet's own numbers for them,
// and the framework's for an answer that does not decode.
DWORD InternetErrorOf(DWORD dwError);

// A certificate failure of the request as the one fault a browser would name first: not
// trusted, then issued for another name, then its dates; other faults as they came.
DWORD CertificateFault(::HINTERNET hRequest, DWORD dwError);

} // namespace afxnet::wininet
