/*
 * Reads a regular file from front to back through one descriptor, which Open replaces after
 * closing the previous one.
 */
#include "framework/RawFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "RegularFilePosix.h"
#include "framework/Exceptions.h"

void CRawFile::Open(const CString& strPath)
{
    Close();
    m_hFile = AfxOpenRegularFile(strPath, O_RDONLY); // closing drops the lock
    m_strPath = strPath;
}

size_t CRawFile::Read(void* pBuffer, size_t nCount)
{
    // Without an open file the result is the same as at the end of the file: 0 bytes.
    if (m_hFile == kInvalid)
        return 0;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_hFile), pBuffer, nCount);
        if (n >= 0)
            return static_cast<size_t>(n);
        // A signal that arrives before any data is no error; the read is simply repeated.
        if (errno != EINTR)
            AfxThrowFileException(CFileException::genericException, errno, m_strPath);
    }
}
