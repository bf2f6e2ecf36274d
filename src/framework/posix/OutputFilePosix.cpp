#include "framework/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileErrorsPosix.h"
#include "RegularFilePosix.h"

namespace {

// Written bytes are handed to the disk in steps of this size while a file grows.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;

int Fd(intptr_t hFile)
{
    return static_cast<int>(hFile);
}

} // namespace

void COutputFile::Open(const CString& strPath)
{
    Close();
    // O_APPEND: every write lands at the end, also after Truncate. The lock keeps a
    // second program from writing the same file at the same time.
    struct stat st {};
    m_hFile = AfxOpenRegularFile(strPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, &st);
    m_strPath = strPath;
    m_nEnd = m_nWritingBack = static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t COutputFile::GetLength() const
{
    struct stat st {};
    if (::fstat(Fd(m_hFile), &st) != 0)
        AfxThrowFileErrno(errno, m_strPath);
    return static_cast<std::uint64_t>(st.st_size);
}

void COutputFile::Truncate()
{
    if (::ftruncate(Fd(m_hFile), 0) != 0)
        AfxThrowFileErrno(errno, m_strPath);
    m_nEnd = m_nWritingBack = 0;
}

void COutputFile::Write(const void* pData, std::size_t nCount)
{
    AfxWriteWholly(Fd(m_hFile), pData, nCount, -1, m_strPath);
    m_nEnd += nCount;
    // Starts the writeback of what has piled up, without waiting for it: a large file
    // is then mostly on the disk by the time FlushToDisk asks. A file system that
    // cannot does nothing here, and FlushToDisk does all of it.
    if (m_nEnd - m_nWritingBack >= kWriteBackStep) {
        ::sync_file_range(Fd(m_hFile), static_cast<off_t>(m_nWritingBack),
                          static_cast<off_t>(m_nEnd - m_nWritingBack), SYNC_FILE_RANGE_WRITE);
        m_nWritingBack = m_nEnd;
    }
}

void COutputFile::FlushToDisk()
{
    if (::fsync(Fd(m_hFile)) != 0)
        AfxThrowFileErrno(errno, m_strPath);
}
