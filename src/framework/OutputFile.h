// A local file written at its end: binary, created when missing, its content kept, so
// that a download can go on where an earlier one stopped. Only regular files are
// written; on POSIX a symbolic link in the file's place is refused, so the bytes never
// land anywhere else. Not shared: while it is open, another program cannot write it
// (sharing violation). Failures raise CFileException naming the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LocalFile.h"

class COutputFile : public CLocalFile {
public:
    void Open(const CString& strPath);
    std::uint64_t GetLength() const;
    // Empties the file; writing goes on at its (new) end.
    void Truncate();
    // Writes all nCount bytes at the end, or raises (a full disk as diskFull). Where the
    // system allows, what is written goes on its way to the disk meanwhile, so that
    // FlushToDisk has little left to wait for.
    void Write(const void* pData, std::size_t nCount);
    // Returns once the bytes written are on the disk itself.
    void FlushToDisk();

private:
    std::uint64_t m_nEnd = 0;         // the file's length as written through this object
    std::uint64_t m_nWritingBack = 0; // bytes before this are on their way to the disk
};
