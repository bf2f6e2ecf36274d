// Paths on the local file system: what is there, and the few changes a download makes.
// Implemented per backend; failures raise CFileException naming the path.
#pragma once

#include <climits>
#include <cstdint>

#include "CString.h"
#include "Types.h"

enum class PathKind { Missing, File, Directory, Other };

// What strPath names, without following a symbolic link at its end (a link is Other).
// pnSize receives a file's size.
PathKind AfxGetPathKind(const CString& strPath, std::uint64_t* pnSize = nullptr);

// Creates the directory and any missing parents; an existing directory is no error.
void AfxCreateDirectories(const CString& strPath);

// Moves a file to a new name in the same directory in one step. With bReplace an
// existing strTo is replaced; without, the move fails (accessDenied) and leaves it.
// bDurable: the new name is on the disk when this returns (a sync of the folder where
// the system needs one); without, the system writes it when it will.
void AfxRenameFile(const CString& strFrom, const CString& strTo, bool bReplace, bool bDurable);

// Removes a file; a missing one is no error.
void AfxRemoveFile(const CString& strPath);

// strName inside strDir; an empty strDir is the current directory.
CString AfxJoinPath(const CString& strDir, const CString& strName);

// What names this file system takes in one folder.
struct FileNameRules {
    // Windows names: none of <>:"|?*, no device names (CON, NUL, COM1, ...), letter case
    // ignored when names are compared.
    bool bWindowsNames = false;
    // Names are stored in the system's code page (the locale's codeset), so bytes in the
    // code page in force are converted (AfxToFileSystemName); otherwise taken as they are.
    bool bConvertNames = false;
    // The longest name in bytes that a file in the folder can have where the system
    // limits a whole path (Windows' ANSI calls: MAX_PATH, the folder's full path counted).
    int nMaxNameBytes = INT_MAX;
};
// The rules for files inside strDir (the current directory when empty).
FileNameRules AfxGetFileNameRules(const CString& strDir);

// strName, in the code page in force, as the file system stores names: converted to the
// system's code page where the rules say so, bytes that do not convert as '_'.
CString AfxToFileSystemName(const CString& strName);
// The code page that file names are stored in, for measuring them on a terminal.
UINT AfxGetFileSystemCodePage();
