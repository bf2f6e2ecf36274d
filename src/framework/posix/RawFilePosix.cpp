#include "framework/RawFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileErrorsPosix.h"
#include "framework/Exceptions.h"

void CRawFile::Open(const CString& strPath)
{
    Close();
    if (strPath.GetLength() != static_cast<int>(std::char_traits<char>::length(strPath.GetString())))
        AfxThrowFileErrno(EINVAL, strPath); // a NUL byte inside the path names no file

    // Non-blocking so that opening a FIFO cannot hang; only regular files are read.
    const int fd = ::open(strPath.GetString(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        AfxThrowFileErrno(errno, strPath);
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = ENODEV;
    // No sharing: refused while another program holds a lock on the file.
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        error = EWOULDBLOCK;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        AfxThrowFileErrno(error, strPath);
    }
    m_hFile = fd;
    m_strPath = strPath;
}

size_t CRawFile::Read(void* pBuffer, size_t nCount)
{
    if (m_hFile == kInvalid)
        return 0;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_hFile), pBuffer, nCount);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            AfxThrowFileException(CFileException::genericException, errno, m_strPath);
    }
}

void CRawFile::Close() noexcept
{
    if (m_hFile != kInvalid) {
        ::close(static_cast<int>(m_hFile)); // closing also drops the lock
        m_hFile = kInvalid;
    }
}
