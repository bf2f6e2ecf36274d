// The buffer a worker's downloads read into on the bytes' way to the disk, kept from
// file to file: a new one for every file would map, clear and unmap 256 KiB each time,
// which costs more than a small file's own bytes.
#pragma once

#include <cstddef>

// This thread's buffer of at least nBytes (uncleared), valid until the thread ends or
// the next call asks for more. One user at a time on a thread.
char* ThisThreadsWriteBuffer(std::size_t nBytes);
