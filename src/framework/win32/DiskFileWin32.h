// What the files a download writes share on this backend: opened for writing as disk
// files only, written whole, their length set and read, their flush. Failures raise
// CFileException for strPath.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "framework/CString.h"

inline HANDLE AfxHandleOf(intptr_t hFile)
{
    return reinterpret_cast<HANDLE>(hFile);
}

// Created when missing, its content kept; others may read it meanwhile, not write it.
// A device, pipe or console under that name is refused as access denied.
HANDLE AfxOpenDiskFileForWriting(const CString& strPath);
// All nCount bytes, at nOffset or else at the file pointer; a device that takes no more
// is a full disk.
void AfxWriteDiskFile(HANDLE hFile, const void* pData, std::size_t nCount, std::optional<std::uint64_t> nOffset,
                      const CString& strPath);
std::uint64_t AfxGetDiskFileLength(HANDLE hFile, const CString& strPath);
// Leaves the file pointer at the new end.
void AfxSetDiskFileLength(HANDLE hFile, std::uint64_t nLength, const CString& strPath);
void AfxFlushDiskFile(HANDLE hFile, const CString& strPath);
