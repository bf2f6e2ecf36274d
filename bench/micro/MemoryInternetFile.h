// An internet stream whose body comes from memory, so that the line splitter can be
// measured without a network in the way. Reads hand out at most what was asked for,
// as the platform's body reads do.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "framework/Internet.h"

class CMemoryInternetFile : public CInternetFile {
public:
    explicit CMemoryInternetFile(std::string_view body) : CInternetFile(nullptr), m_body(body) {}

    UINT Read(void* pBuffer, UINT nCount) override
    {
        const size_t n = std::min<size_t>(nCount, m_body.size() - m_nPos);
        std::memcpy(pBuffer, m_body.data() + m_nPos, n);
        m_nPos += n;
        ++m_nReads;
        return static_cast<UINT>(n);
    }

    size_t GetReadCount() const { return m_nReads; }
    size_t GetBytesRead() const { return m_nPos; }

private:
    std::string_view m_body;
    size_t m_nPos = 0;
    size_t m_nReads = 0;
};
