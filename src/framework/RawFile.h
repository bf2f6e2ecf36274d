// A local file opened for reading: read-only, existing files only, not shared.
// Implemented per backend; failures raise CFileException.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"

class CRawFile {
public:
    CRawFile() = default;
    CRawFile(const CRawFile&) = delete;
    CRawFile& operator=(const CRawFile&) = delete;
    ~CRawFile() { Close(); }

    void Open(const CString& strPath);
    // Up to nCount bytes; 0 at the end of the file.
    size_t Read(void* pBuffer, size_t nCount);
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_hFile != kInvalid; }
    const CString& GetFilePath() const noexcept { return m_strPath; }

private:
    static constexpr intptr_t kInvalid = -1;
    intptr_t m_hFile = kInvalid;
    CString m_strPath;
};
