/*
 * Reads an existing file in sequence: Open stores the handle and path, and each Read continues
 * where the last one stopped.
 */
#include <windows.h>

#include "FileErrorsWin32.h"
#include "framework/Exceptions.h"
#include "framework/RawFile.h"

namespace {

HANDLE AsHandle(intptr_t hFile)
{
    return reinterpret_cast<HANDLE>(hFile);
}

} // namespace

void CRawFile::Open(const CString& strPath)
{
    Close();
    // Read-only, existing files only, and no sharing: the open fails while another
    // program holds the file open.
    const HANDLE hFile = ::CreateFileA(strPath.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        AfxThrowLastFileError(strPath);
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    m_strPath = strPath;
}

size_t CRawFile::Read(void* pBuffer, size_t nCount)
{
    // An unopened file reads like one at its end.
    if (m_hFile == kInvalid)
        return 0;
    // ReadFile counts in a DWORD, so a 3 GB request is cut to 0x7FFFFFFF bytes; callers must go by
    // the returned count.
    const DWORD dwWanted = nCount > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(nCount);
    DWORD dwRead = 0;
    if (!::ReadFile(AsHandle(m_hFile), pBuffer, dwWanted, &dwRead, nullptr)) {
        const DWORD dwError = ::GetLastError();
        // A pipe whose writer has gone counts as the end of the data.
        if (dwError == ERROR_HANDLE_EOF || dwError == ERROR_BROKEN_PIPE)
            return 0;
        AfxThrowFileException(CFileException::genericException, static_cast<long>(dwError), m_strPath);
    }
    return dwRead;
}
