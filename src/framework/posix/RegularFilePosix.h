// Opening a path as a regular file, for every file class of this backend.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "framework/CString.h"

// Opens strPath with nFlags (O_CLOEXEC, O_NOCTTY added), never hanging on a FIFO and
// refusing anything but a regular file; refused too (sharing violation) while another
// program holds a lock on it, and locked against others until closed. pStat receives
// the file's status. Returns the descriptor; raises CFileException naming the path.
int AfxOpenRegularFile(const CString& strPath, int nFlags, struct stat* pStat = nullptr);

// Writes all nCount bytes to fd: at its position, or at nOffset when it is not negative.
// A device that takes no more raises diskFull; raises CFileException naming strPath.
void AfxWriteWholly(int fd, const void* pData, std::size_t nCount, off_t nOffset, const CString& strPath);
