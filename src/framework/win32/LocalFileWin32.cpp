/*
 * Closes the handle once: a repeated Close finds kInvalid and does nothing.
 */
#include <windows.h>

#include "framework/LocalFile.h"

void CLocalFile::Close() noexcept
{
    if (m_hFile != kInvalid) {
        ::CloseHandle(reinterpret_cast<HANDLE>(m_hFile));
        m_hFile = kInvalid;
    }
}
