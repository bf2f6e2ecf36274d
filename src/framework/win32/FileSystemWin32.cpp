#include <windows.h>

#include <vector>

#include "FileErrorsWin32.h"
#include "framework/CharWalker.h"
#include "framework/FileSystem.h"

namespace {

// Positions of the separators ('\' or '/') that stand at character starts: a trail byte
// of a double-byte character may have the value of '\'.
std::vector<size_t> SeparatorPositions(const CString& strPath)
{
    const CCharWalker walker(AfxGetCodePageInForce());
    std::vector<size_t> positions;
    const std::string_view path = strPath.View();
    for (size_t i = 0; i < path.size(); i += walker.Length(path, i)) {
        if (path[i] == '\\' || path[i] == '/')
            positions.push_back(i);
    }
    return positions;
}

// A drive ("C:"), a root or an empty step ("a\\b"), or the server or share of a UNC
// path: nothing to make there.
bool IsRootPart(const CString& strPart)
{
    const char chLast = strPart.View().back();
    if (chLast == ':' || chLast == '\\' || chLast == '/')
        return true;
    return strPart.View().rfind("\\\\", 0) == 0 && SeparatorPositions(strPart).size() < 4;
}

bool MakeDirectory(const CString& strPath)
{
    if (::CreateDirectoryA(strPath.GetString(), nullptr))
        return true;
    const DWORD dwError = ::GetLastError();
    const DWORD dwAttributes = ::GetFileAttributesA(strPath.GetString());
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    ::SetLastError(dwError == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : dwError);
    return false;
}

} // namespace

PathKind AfxGetPathKind(const CString& strPath, std::uint64_t* pnSize)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(strPath.GetString(), GetFileExInfoStandard, &data)) {
        const DWORD dwError = ::GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return PathKind::Missing;
        AfxThrowFileError(dwError, strPath);
    }
    if (pnSize != nullptr)
        *pnSize = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::Other;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

void AfxCreateDirectories(const CString& strPath)
{
    std::vector<size_t> ends = SeparatorPositions(strPath);
    ends.push_back(static_cast<size_t>(strPath.GetLength()));
    for (const size_t nEnd : ends) {
        const CString strPart = strPath.Left(static_cast<int>(nEnd));
        // Nothing to make for a root, a drive ("C:") or an empty step ("a\\b").
        if (strPart.IsEmpty() || IsRootPart(strPart))
            continue;
        if (!MakeDirectory(strPart))
            AfxThrowLastFileError(strPart);
    }
}

void AfxRenameFile(const CString& strFrom, const CString& strTo, bool bReplace, bool bDurable)
{
    const DWORD dwFlags = (bDurable ? MOVEFILE_WRITE_THROUGH : 0) | (bReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExA(strFrom.GetString(), strTo.GetString(), dwFlags))
        AfxThrowLastFileError(strTo);
}

void AfxRemoveFile(const CString& strPath)
{
    if (!::DeleteFileA(strPath.GetString()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        AfxThrowLastFileError(strPath);
}

CString AfxJoinPath(const CString& strDir, const CString& strName)
{
    if (strDir.IsEmpty())
        return strName;
    const std::vector<size_t> separators = SeparatorPositions(strDir);
    const size_t nLast = static_cast<size_t>(strDir.GetLength()) - 1;
    if ((!separators.empty() && separators.back() == nLast) || strDir.View().back() == ':')
        return strDir + strName;
    return strDir + "\\" + strName;
}

FileNameRules AfxGetFileNameRules(const CString& strDir)
{
    FileNameRules rules;
    rules.bWindowsNames = true;
    // The ANSI calls take a path of at most MAX_PATH - 1 characters: the folder's full
    // path, a separator (counted even where the path ends in one) and the name. A folder
    // whose full path cannot be had is at least as long as given.
    char szFull[MAX_PATH];
    DWORD dwLength = ::GetFullPathNameA(strDir.IsEmpty() ? "." : strDir.GetString(), MAX_PATH, szFull, nullptr);
    if (dwLength == 0)
        dwLength = static_cast<DWORD>(strDir.GetLength());
    rules.nMaxNameBytes = dwLength < MAX_PATH - 2 ? static_cast<int>(MAX_PATH - 2 - dwLength) : 0;
    return rules;
}

UINT AfxGetFileSystemCodePage()
{
    return AfxGetCodePageInForce();
}

CString AfxToFileSystemName(const CString& strName)
{
    return strName; // the ANSI calls take the code page's bytes as they are
}
