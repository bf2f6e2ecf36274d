// The code page in force: chosen once at start-up from the system, fixed for the run.
#pragma once

#include <array>

#include "CString.h"
#include "Types.h"

// The code page in force. The first call fixes it from the system (Windows: the ANSI
// code page; POSIX: the locale's codeset) unless AfxSetCodePageInForce came first.
UINT AfxGetCodePageInForce();
void AfxSetCodePageInForce(UINT nCodePage);

// 256 flags: which byte values open a double-byte character in nCodePage.
using LeadByteSet = std::array<bool, 256>;
LeadByteSet AfxGetLeadByteSet(UINT nCodePage);

// The system's code page at start-up. Implemented per backend.
UINT AfxQuerySystemCodePage();

// Lead-byte ranges the system reports for a code page outside the fixed table, as
// pairs of first/last bytes. Implemented per backend; POSIX reports none.
void AfxQuerySystemLeadByteRanges(UINT nCodePage, LeadByteSet& set);

// Conversions between the code page in force and UTF-8 (for toolkits, JSON, and the
// framework's own texts). AfxToUtf8 is the same on every platform: what the code page
// does not define becomes U+FFFD by the rule in Utf8FromCodePage.cpp. AfxFromUtf8 is
// the backend's: characters the code page lacks become '?'.
std::string AfxToUtf8(const CString& str);
CString AfxFromUtf8(std::string_view utf8);

// A text of the system's, such as an error description, in the code page in force. The
// Windows system writes its texts in the ANSI code page, which a program may have
// replaced by another; on POSIX the texts are built in the code page in force.
// Implemented per backend.
CString AfxSystemTextInCodePageInForce(const CString& str);
