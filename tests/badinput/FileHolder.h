// Another process that holds a file open, optionally under an exclusive flock, until the
// holder is destroyed. It ends by itself as soon as this process goes away.
#pragma once

#include <string>
#include <sys/types.h>

namespace quarntest {

class FileHolder {
public:
    FileHolder(const std::string& path, bool bLock);
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder();

private:
    pid_t m_pid = -1;
    int m_releaseFd = -1; // closing it tells the holder to let go
};

} // namespace quarntest
