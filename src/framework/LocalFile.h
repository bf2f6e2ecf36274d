// What every local file class holds: the system's handle of one open file and the path
// it was opened under, the handle closed when the object goes. Close is implemented per
// backend; the derived classes open and use the handle.
#pragma once

#include <cstdint>

#include "CString.h"

class CLocalFile {
public:
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    void Close() noexcept;
    bool IsOpen() const noexcept { return m_hFile != kInvalid; }

protected:
    CLocalFile() = default;
    ~CLocalFile() { Close(); }

    static constexpr intptr_t kInvalid = -1;
    intptr_t m_hFile = kInvalid;
    CString m_strPath;
};
