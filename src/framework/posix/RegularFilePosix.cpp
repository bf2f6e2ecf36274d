/*
 * Opens regular files under a lock and writes buffers out in full. The type check and the lock
 * work on the open descriptor, not on the path, so what was checked is what the caller gets.
 */
#include "RegularFilePosix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "FileErrorsPosix.h"

int AfxOpenRegularFile(const CString& strPath, int nFlags, struct stat* pStat)
{
    AfxCheckPathHasNoNul(strPath);

    // Non-blocking only for the open, so that a FIFO cannot hang it.
    const int fd = ::open(strPath.GetString(), nFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        AfxThrowFileErrno(errno, strPath);
    // The chain below stops at the first failure and keeps its code in error, because close may
    // overwrite errno before the exception is raised.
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
    if (pStat != nullptr)
        *pStat = st;
    return fd;
}

void AfxWriteWholly(int fd, const void* pData, std::size_t nCount, off_t nOffset, const CString& strPath)
{
    const char* p = static_cast<const char*>(pData);
    // One call may take only a part. If 60 of 100 bytes go out at offset 1000, the next round
    // writes the other 40 at 1060. A negative nOffset is never advanced, so the choice of write or
    // pwrite holds for the whole loop.
    while (nCount > 0) {
        const ssize_t n = nOffset < 0 ? ::write(fd, p, nCount) : ::pwrite(fd, p, nCount, nOffset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            AfxThrowFileErrno(errno, strPath);
        }
        if (n == 0)
            AfxThrowFileErrno(ENOSPC, strPath); // no progress: the device takes no more
        p += n;
        nCount -= static_cast<std::size_t>(n);
        if (nOffset >= 0)
            nOffset += n;
    }
}
