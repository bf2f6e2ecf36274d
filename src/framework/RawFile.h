// A local file opened for reading: read-only, existing files only, not shared.
// Implemented per backend; failures raise CFileException.
#pragma once

#include <cstddef>

#include "LocalFile.h"

class CRawFile : public CLocalFile {
public:
    void Open(const CString& strPath);
    // Up to nCount bytes; 0 at the end of the file.
    size_t Read(void* pBuffer, size_t nCount);
};
