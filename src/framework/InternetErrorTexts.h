// Texts of the program's own for internet error numbers: all the libcurl backend has, and
// what the WinINet backend shows where Windows (or Wine) has no text for a number.
#pragma once

#include "CString.h"
#include "Types.h"

// The text in the run's language and the code page in force; FALSE when there is none.
BOOL AfxGetOwnInternetErrorText(DWORD dwError, CString& strText);
