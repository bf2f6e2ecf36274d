// System error codes as CFileException causes, for every file class of this backend.
#pragma once

#include <windows.h>

#include "framework/CString.h"

int AfxFileCauseFromError(DWORD dwError);
[[noreturn]] void AfxThrowFileError(DWORD dwError, const CString& strPath);
// The calling thread's last error, for strPath.
[[noreturn]] void AfxThrowLastFileError(const CString& strPath);
