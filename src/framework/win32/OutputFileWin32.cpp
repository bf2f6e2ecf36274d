/*
 * Appends to a file: Open moves the file pointer to the end of the existing content, and each
 * Write continues from there.
 */
#include <windows.h>

#include "DiskFileWin32.h"
#include "FileErrorsWin32.h"
#include "framework/OutputFile.h"

void COutputFile::Open(const CString& strPath)
{
    Close();
    const HANDLE hFile = AfxOpenDiskFileForWriting(strPath);
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(hFile, zero, nullptr, FILE_END)) {
        // Saved first, since CloseHandle may replace the last error.
        const DWORD dwError = ::GetLastError();
        ::CloseHandle(hFile);
        AfxThrowFileError(dwError, strPath);
    }
    // Stored only after the seek, so the handle closed above never ends up here.
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    m_strPath = strPath;
}

std::uint64_t COutputFile::GetLength() const
{
    return AfxGetDiskFileLength(AfxHandleOf(m_hFile), m_strPath);
}

void COutputFile::Truncate()
{
    // The file pointer returns to 0 as well, so the next Write starts the file afresh.
    AfxSetDiskFileLength(AfxHandleOf(m_hFile), 0, m_strPath);
}

void COutputFile::Write(const void* pData, std::size_t nCount)
{
    AfxWriteDiskFile(AfxHandleOf(m_hFile), pData, nCount, std::nullopt, m_strPath);
}

void COutputFile::FlushToDisk()
{
    AfxFlushDiskFile(AfxHandleOf(m_hFile), m_strPath);
}
