/*
 * Writes a file at offsets the caller chooses and forces a range or the whole file to the disk.
 * Open comes first: it obtains the descriptor the other methods work on and keeps the path for
 * their error messages. Existing contents survive the opening, and SetLength can cut or extend
 * them.
 */
#include "framework/PositionalFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileErrorsPosix.h"
#include "RegularFilePosix.h"

namespace {

int Fd(intptr_t hFile)
{
    return static_cast<int>(hFile);
}

} // namespace

void CPositionalFile::Open(const CString& strPath)
{
    Close();
    // O_APPEND must stay out: Linux would then append what pwrite gets and ignore its offset.
    m_hFile = AfxOpenRegularFile(strPath, O_WRONLY | O_CREAT | O_NOFOLLOW);
    m_strPath = strPath;
}

std::uint64_t CPositionalFile::GetLength() const
{
    struct stat st {};
    if (::fstat(Fd(m_hFile), &st) != 0)
        AfxThrowFileErrno(errno, m_strPath);
    return static_cast<std::uint64_t>(st.st_size);
}

void CPositionalFile::SetLength(std::uint64_t nLength)
{
    if (::ftruncate(Fd(m_hFile), static_cast<off_t>(nLength)) != 0)
        AfxThrowFileErrno(errno, m_strPath);
}

void CPositionalFile::WriteAt(std::uint64_t nOffset, const void* pData, std::size_t nCount)
{
    AfxWriteWholly(Fd(m_hFile), pData, nCount, static_cast<off_t>(nOffset), m_strPath);
}

// A count of 0 does not mean nothing: sync_file_range takes it as everything from nOffset to the
// end of the file.
void CPositionalFile::FlushRangeToDisk(std::uint64_t nOffset, std::uint64_t nCount)
{
    // Waits for writeback already under way, starts it for the remaining dirty pages and waits
    // again. File metadata, such as a new length, is left to FlushToDisk.
    constexpr unsigned kFlags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(Fd(m_hFile), static_cast<off_t>(nOffset), static_cast<off_t>(nCount), kFlags) == 0)
        return;
    if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE)
        AfxThrowFileErrno(errno, m_strPath);
    // A file system without ranges (some network ones): all of the file's data.
    if (::fdatasync(Fd(m_hFile)) != 0)
        AfxThrowFileErrno(errno, m_strPath);
}

void CPositionalFile::FlushToDisk()
{
    if (::fsync(Fd(m_hFile)) != 0)
        AfxThrowFileErrno(errno, m_strPath);
}
