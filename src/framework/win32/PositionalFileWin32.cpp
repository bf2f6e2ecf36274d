#include "DiskFileWin32.h"
#include "framework/PositionalFile.h"

void CPositionalFile::Open(const CString& strPath)
{
    Close();
    m_hFile = reinterpret_cast<intptr_t>(AfxOpenDiskFileForWriting(strPath));
    m_strPath = strPath;
}

std::uint64_t CPositionalFile::GetLength() const
{
    return AfxGetDiskFileLength(AfxHandleOf(m_hFile), m_strPath);
}

// Not while writes run: it moves the file pointer that they move too.
void CPositionalFile::SetLength(std::uint64_t nLength)
{
    AfxSetDiskFileLength(AfxHandleOf(m_hFile), nLength, m_strPath);
}

void CPositionalFile::WriteAt(std::uint64_t nOffset, const void* pData, std::size_t nCount)
{
    AfxWriteDiskFile(AfxHandleOf(m_hFile), pData, nCount, nOffset, m_strPath);
}

// Windows flushes a file whole, never a range of it.
void CPositionalFile::FlushRangeToDisk(std::uint64_t, std::uint64_t)
{
    FlushToDisk();
}

void CPositionalFile::FlushToDisk()
{
    AfxFlushDiskFile(AfxHandleOf(m_hFile), m_strPath);
}
