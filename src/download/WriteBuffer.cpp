#include "WriteBuffer.h"

#include <memory>

char* ThisThreadsWriteBuffer(std::size_t nBytes)
{
    thread_local std::unique_ptr<char[]> pBuffer;
    thread_local std::size_t nCapacity = 0;
    if (nCapacity < nBytes) {
        pBuffer.reset();
        pBuffer = std::make_unique_for_overwrite<char[]>(nBytes);
        nCapacity = nBytes;
    }
    return pBuffer.get();
}
