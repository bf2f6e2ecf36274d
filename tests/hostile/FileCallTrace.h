// The calls a program made on its files, in the order it made them, read from what
// `strace -f -y -s 4096` wrote: writes, flushes and renames, each with where it began
// and where it returned, so that a test can hold the order of the disk's steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarntest {

struct FileCall {
    std::string name;   // write, pwrite64, fsync, fdatasync, sync_file_range, rename, renameat2, ...
    std::string path;   // the file the descriptor names (-y); for a rename, where it goes
    std::string from;   // for a rename, the name it had
    std::string args;   // as strace wrote them
    long long nResult = -1;
    std::size_t nBegan = 0;    // the trace line where the call began ...
    std::size_t nReturned = 0; // ... and where it returned
    // pwrite64: the bytes written; sync_file_range: the range (an end of 0: to the file's end).
    std::uint64_t nOffset = 0;
    std::uint64_t nCount = 0;

    bool Succeeded() const { return nResult >= 0; }
    // A flush that returns only once the bytes are on the disk: all of them (fsync,
    // fdatasync), or those of its range (sync_file_range waiting for the writeback).
    bool IsFlush() const;
    // Whether this flush covers [nBegin, nEnd) of its file.
    bool Covers(std::uint64_t nBegin, std::uint64_t nEnd) const;
};

std::vector<FileCall> ParseFileCalls(const std::string& trace);

} // namespace quarntest
