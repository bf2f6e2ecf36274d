// System error numbers as CFileException causes, for every file class of this backend.
#pragma once

#include "framework/CString.h"

int AfxFileCauseFromErrno(int error);
[[noreturn]] void AfxThrowFileErrno(int error, const CString& strPath);
// Raises badPath (EINVAL) for a path with a NUL byte inside: it names no file.
void AfxCheckPathHasNoNul(const CString& strPath);
