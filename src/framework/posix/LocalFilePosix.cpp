/*
 * Closes the descriptor and marks it kInvalid, so a repeated Close does nothing.
 */
#include <unistd.h>

#include "framework/LocalFile.h"

void CLocalFile::Close() noexcept
{
    if (m_hFile != kInvalid) {
        ::close(static_cast<int>(m_hFile));
        m_hFile = kInvalid;
    }
}
