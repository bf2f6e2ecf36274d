// The buffer a download reads into on the bytes' way to the disk, handed on from file to
// file: a new one for every file would map, clear and unmap 256 KiB each time, which
// costs more than a small file's own bytes. As many buffers exist as downloads run at
// once.
#pragma once

#include <cstddef>
#include <memory>

class CWriteBuffer {
public:
    // A buffer of at least nBytes (uncleared) from those that earlier downloads gave back.
    explicit CWriteBuffer(std::size_t nBytes);
    CWriteBuffer(const CWriteBuffer&) = delete;
    CWriteBuffer& operator=(const CWriteBuffer&) = delete;
    ~CWriteBuffer(); // gives it back for the next download

    char* Get() const noexcept { return m_pBytes.get(); }

private:
    std::unique_ptr<char[]> m_pBytes;
    std::size_t m_nBytes = 0;
};
