#include <windows.h>

#include "FileErrorsWin32.h"
#include "framework/OutputFile.h"

namespace {

HANDLE AsHandle(intptr_t hFile)
{
    return reinterpret_cast<HANDLE>(hFile);
}

constexpr DWORD kMaxWrite = 1u << 30;

} // namespace

void COutputFile::Open(const CString& strPath)
{
    Close();
    // Others may read the file while it grows, not write to it.
    const HANDLE hFile = ::CreateFileA(strPath.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        AfxThrowLastFileError(strPath);
    if (::GetFileType(hFile) != FILE_TYPE_DISK) {
        ::CloseHandle(hFile);
        AfxThrowFileError(ERROR_ACCESS_DENIED, strPath);
    }
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(hFile, zero, nullptr, FILE_END)) {
        const DWORD dwError = ::GetLastError();
        ::CloseHandle(hFile);
        AfxThrowFileError(dwError, strPath);
    }
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    m_strPath = strPath;
}

std::uint64_t COutputFile::GetLength() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(m_hFile), &size))
        AfxThrowLastFileError(m_strPath);
    return static_cast<std::uint64_t>(size.QuadPart);
}

void COutputFile::Truncate()
{
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(AsHandle(m_hFile), zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(AsHandle(m_hFile)))
        AfxThrowLastFileError(m_strPath);
}

void COutputFile::Write(const void* pData, std::size_t nCount)
{
    const char* p = static_cast<const char*>(pData);
    while (nCount > 0) {
        const DWORD dwWanted = nCount > kMaxWrite ? kMaxWrite : static_cast<DWORD>(nCount);
        DWORD dwWritten = 0;
        if (!::WriteFile(AsHandle(m_hFile), p, dwWanted, &dwWritten, nullptr))
            AfxThrowLastFileError(m_strPath);
        if (dwWritten == 0)
            AfxThrowFileError(ERROR_DISK_FULL, m_strPath);
        p += dwWritten;
        nCount -= dwWritten;
    }
}

void COutputFile::FlushToDisk()
{
    if (!::FlushFileBuffers(AsHandle(m_hFile)))
        AfxThrowLastFileError(m_strPath);
}
