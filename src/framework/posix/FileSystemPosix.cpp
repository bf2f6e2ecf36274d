/*
 * Queries, creates, moves and removes paths by direct system calls, and converts names to the file
 * system's code page. The public functions that make such calls first refuse paths with a NUL
 * inside, then raise failures as CFileException. MakeDirectory and MoveNoReplace raise nothing
 * themselves: one leaves its error in errno, the other returns it, and the caller picks the path
 * to report.
 */
#include "framework/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileErrorsPosix.h"
#include "IconvPosix.h"
#include "framework/CodePage.h"

namespace {

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
CString DirectoryOf(const CString& strPath)
{
    const size_t nSlash = strPath.View().rfind('/');
    if (nSlash == std::string_view::npos)
        return CString(".");
    return nSlash == 0 ? CString("/") : strPath.Left(static_cast<int>(nSlash));
}

// A rename is durable once the directory that holds both names is on the disk. A file
// system that cannot sync a directory has nothing to add: the rename stands either way.
void SyncDirectory(const CString& strDir)
{
    const int fd = ::open(strDir.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool MakeDirectory(const CString& strPath)
{
    if (::mkdir(strPath.GetString(), 0777) == 0)
        return true;
    // Saved because the stat below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // A directory that is already there counts as made, also when another process made it a moment
    // ago; stat follows links, so a link to a directory will do.
    if (error == EEXIST && ::stat(strPath.GetString(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // Something other than a directory holds the name: ENOTDIR makes the cause badPath, where
    // EEXIST would give accessDenied.
    errno = error == EEXIST ? ENOTDIR : error;
    return false;
}

// Moves without ever replacing: renameat2's NOREPLACE, or a hard link and unlink where
// the file system lacks it. Returns 0 or the error.
int MoveNoReplace(const CString& strFrom, const CString& strTo)
{
    if (::renameat2(AT_FDCWD, strFrom.GetString(), AT_FDCWD, strTo.GetString(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two mean that the flag or the call is unsupported; others, such as EEXIST for a
    // taken target, are the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // link also fails with EEXIST when the target exists, so nothing is replaced; for a moment the
    // file has both names.
    if (::link(strFrom.GetString(), strTo.GetString()) != 0)
        return errno;
    ::unlink(strFrom.GetString());
    return 0;
}

} // namespace

PathKind AfxGetPathKind(const CString& strPath, std::uint64_t* pnSize)
{
    AfxCheckPathHasNoNul(strPath);
    struct stat st {};
    // lstat does not follow links: a symbolic link is Other, whatever it points to.
    if (::lstat(strPath.GetString(), &st) != 0) {
        // Here *pnSize stays untouched. A file standing where a parent directory should be gives
        // ENOTDIR instead, which raises.
        if (errno == ENOENT)
            return PathKind::Missing;
        AfxThrowFileErrno(errno, strPath);
    }
    if (pnSize != nullptr)
        *pnSize = static_cast<std::uint64_t>(st.st_size);
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

void AfxCreateDirectories(const CString& strPath)
{
    AfxCheckPathHasNoNul(strPath);
    const std::string_view path = strPath.View();
    // Each parent in turn, then the directory itself.
    for (size_t nSlash = path.find('/', 1); ; nSlash = path.find('/', nSlash + 1)) {
        const CString strPart(path.substr(0, nSlash));
        // "/a/b" makes "/a", then "/a/b". Parts ending in '/' are skipped: the root, the "a/"
        // within "a//b", and a trailing slash.
        if (!strPart.IsEmpty() && strPart.View().back() != '/' && !MakeDirectory(strPart))
            AfxThrowFileErrno(errno, strPart);
        if (nSlash == std::string_view::npos)
            return;
    }
}

void AfxRenameFile(const CString& strFrom, const CString& strTo, bool bReplace, bool bDurable)
{
    if (strFrom.View().find('\0') != std::string_view::npos)
        AfxThrowFileErrno(EINVAL, strTo); // named as every other failure of the move
    AfxCheckPathHasNoNul(strTo);
    if (bReplace) {
        if (::rename(strFrom.GetString(), strTo.GetString()) != 0)
            AfxThrowFileErrno(errno, strTo);
    } else if (const int error = MoveNoReplace(strFrom, strTo)) {
        AfxThrowFileErrno(error, strTo);
    }
    if (bDurable)
        SyncDirectory(DirectoryOf(strTo));
}

void AfxRemoveFile(const CString& strPath)
{
    AfxCheckPathHasNoNul(strPath);
    // A file that is already gone counts as removed.
    if (::unlink(strPath.GetString()) != 0 && errno != ENOENT)
        AfxThrowFileErrno(errno, strPath);
}

CString AfxJoinPath(const CString& strDir, const CString& strName)
{
    if (strDir.IsEmpty())
        return strName;
    if (strDir.View().back() == '/')
        return strDir + strName;
    return strDir + "/" + strName;
}

FileNameRules AfxGetFileNameRules(const CString& /*strDir*/)
{
    FileNameRules rules;
    rules.bConvertNames = true;
    return rules;
}

UINT AfxGetFileSystemCodePage()
{
    return AfxQuerySystemCodePage();
}

CString AfxToFileSystemName(const CString& strName)
{
    const UINT nFrom = AfxGetCodePageInForce();
    // From UTF-8 (65001) a character with no counterpart becomes one "_", not one for each of its
    // bytes.
    return CString(AfxIconvConvert(strName.View(), AfxIconvName(AfxGetFileSystemCodePage()).c_str(),
                                   AfxIconvName(nFrom).c_str(), "_", nFrom == 65001));
}
