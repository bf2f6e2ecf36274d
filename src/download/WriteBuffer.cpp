#include "WriteBuffer.h"

#include <mutex>
#include <utility>
#include <vector>

#include "framework/Threads.h"

namespace {

struct CSpareBuffers {
    CCriticalSection lock;
    std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> spare;
};

// Never destroyed: a download still running when the process ends in a hurry (a second
// Ctrl+C) may give its buffer back after static destruction has begun.
CSpareBuffers& Spares()
{
    static CSpareBuffers* const pSpares = new CSpareBuffers;
    return *pSpares;
}

} // namespace

CWriteBuffer::CWriteBuffer(std::size_t nBytes)
{
    {
        CSpareBuffers& spares = Spares();
        const std::lock_guard<CCriticalSection> guard(spares.lock);
        if (!spares.spare.empty() && spares.spare.back().second >= nBytes) {
            std::tie(m_pBytes, m_nBytes) = std::move(spares.spare.back());
            spares.spare.pop_back();
            return;
        }
    }
    m_pBytes = std::make_unique_for_overwrite<char[]>(nBytes);
    m_nBytes = nBytes;
}

CWriteBuffer::~CWriteBuffer()
{
    CSpareBuffers& spares = Spares();
    try {
        const std::lock_guard<CCriticalSection> guard(spares.lock);
        spares.spare.emplace_back(std::move(m_pBytes), m_nBytes);
    } catch (...) {
        // Not kept: freed with this object.
    }
}
