/*
 * Sorts errno values into the few causes CFileException knows and raises them. The number itself
 * goes into the exception beside the cause, so callers can still tell apart errors that share one.
 */
#include "FileErrorsPosix.h"

#include <cerrno>
#include <string_view>

#include "framework/Exceptions.h"

int AfxFileCauseFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EILSEQ: // a name the file system cannot store
        return CFileException::badPath;
    case EMFILE:
    case ENFILE:
        return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENODEV:
    case EROFS:
    // A name already taken has no cause of its own here; a move that must not replace ends up in
    // this case.
    case EEXIST:
        return CFileException::accessDenied;
    case EBADF:
        return CFileException::invalidFile;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
        return CFileException::sharingViolation;
    case EIO:
        return CFileException::hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return CFileException::diskFull;
    default:
        return CFileException::genericException;
    }
}

void AfxThrowFileErrno(int error, const CString& strPath)
{
    AfxThrowFileException(AfxFileCauseFromErrno(error), error, strPath);
}

void AfxCheckPathHasNoNul(const CString& strPath)
{
    // View spans the whole string, while a system call would stop at the NUL and act on a shorter
    // path.
    if (strPath.View().find('\0') != std::string_view::npos)
        AfxThrowFileErrno(EINVAL, strPath);
}
