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
