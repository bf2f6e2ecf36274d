// A local file written at given offsets, by several threads at once: the part file of a
// download that fetches several ranges side by side. Binary, created when missing, its
// content kept; only regular files (on POSIX a symbolic link in its place is refused),
// and not shared for writing while open. Failures raise CFileException naming the file.
// Implemented per backend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LocalFile.h"

class CPositionalFile : public CLocalFile {
public:
    void Open(const CString& strPath);
    std::uint64_t GetLength() const;
    // Makes the file nLength bytes long: cut, or grown with bytes that read as zero.
    void SetLength(std::uint64_t nLength);
    // Writes all nCount bytes at nOffset, or raises (a full disk as diskFull). Safe to
    // call from several threads at once for ranges that do not overlap.
    void WriteAt(std::uint64_t nOffset, const void* pData, std::size_t nCount);
    // Returns once the bytes written in [nOffset, nOffset + nCount) are on the disk
    // itself (where the system cannot tell ranges apart: all of the file's). Any thread.
    void FlushRangeToDisk(std::uint64_t nOffset, std::uint64_t nCount);
    // Returns once the bytes written so far and the file's length are on the disk
    // itself. Any thread.
    void FlushToDisk();
};
