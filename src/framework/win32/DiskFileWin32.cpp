/*
 * Opens, writes, sizes and flushes disk files through Win32 handles, turning failures into file
 * exceptions that carry the path. The caller owns the handle that the open function returns and
 * passes it to the others.
 */
#include "DiskFileWin32.h"

#include "FileErrorsWin32.h"

namespace {

// WriteFile takes a 32-bit count, so larger buffers go out in pieces: 2.5 GiB becomes writes of 1,
// 1 and 0.5 GiB.
constexpr DWORD kMaxWrite = 1u << 30;

} // namespace

HANDLE AfxOpenDiskFileForWriting(const CString& strPath)
{
    // An existing file keeps its contents, and others may open it for reading while it is held.
    const HANDLE hFile = ::CreateFileA(strPath.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        AfxThrowLastFileError(strPath);
    // Names such as NUL open successfully but are devices, so they are refused.
    if (::GetFileType(hFile) != FILE_TYPE_DISK) {
        ::CloseHandle(hFile);
        AfxThrowFileError(ERROR_ACCESS_DENIED, strPath);
    }
    return hFile;
}

// On a synchronous handle the system runs one write at a time, and a write given an
// OVERLAPPED goes to its offset whatever the file pointer: threads writing at offsets
// never race on the pointer.
void AfxWriteDiskFile(HANDLE hFile, const void* pData, std::size_t nCount, std::optional<std::uint64_t> nOffset,
                      const CString& strPath)
{
    const char* p = static_cast<const char*>(pData);
    while (nCount > 0) {
        const DWORD dwWanted = nCount > kMaxWrite ? kMaxWrite : static_cast<DWORD>(nCount);
        OVERLAPPED at{};
        if (nOffset) {
            // The offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
            at.Offset = static_cast<DWORD>(*nOffset);
            at.OffsetHigh = static_cast<DWORD>(*nOffset >> 32);
        }
        DWORD dwWritten = 0;
        if (!::WriteFile(hFile, p, dwWanted, &dwWritten, nOffset ? &at : nullptr))
            AfxThrowLastFileError(strPath);
        // A successful write of nothing would otherwise repeat this loop forever.
        if (dwWritten == 0)
            AfxThrowFileError(ERROR_DISK_FULL, strPath);
        p += dwWritten;
        nCount -= dwWritten;
        if (nOffset)
            *nOffset += dwWritten;
    }
}

std::uint64_t AfxGetDiskFileLength(HANDLE hFile, const CString& strPath)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(hFile, &size))
        AfxThrowLastFileError(strPath);
    return static_cast<std::uint64_t>(size.QuadPart);
}

void AfxSetDiskFileLength(HANDLE hFile, std::uint64_t nLength, const CString& strPath)
{
    LARGE_INTEGER length{};
    length.QuadPart = static_cast<LONGLONG>(nLength);
    // Leaves the file pointer at nLength, where a following write without an offset starts.
    if (!::SetFilePointerEx(hFile, length, nullptr, FILE_BEGIN) || !::SetEndOfFile(hFile))
        AfxThrowLastFileError(strPath);
}

void AfxFlushDiskFile(HANDLE hFile, const CString& strPath)
{
    if (!::FlushFileBuffers(hFile))
        AfxThrowLastFileError(strPath);
}
