/*
 * Forks a child that opens a file, optionally locks it, and keeps it until told to stop. Two pipes
 * join the processes: the child reports one byte on the first, then blocks reading the second. The
 * constructor returns normally only after a 'y', so the file is already held by then; the
 * destructor closes the release end and reaps the child.
 */
#include "FileHolder.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarntest {

FileHolder::FileHolder(const std::string& path, bool bLock)
{
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls from here on: the parent may have threads.
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        const char status = (fd >= 0 && (!bLock || ::flock(fd, LOCK_EX) == 0)) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t nWritten = ::write(ready[1], &status, 1);
        char scratch;
        // Nothing is written to this pipe; read returns 0 once the last write end closes, through
        // the destructor or the parent's death.
        while (::read(release[0], &scratch, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_releaseFd = release[1];
    char status = 'n';
    const ssize_t n = m_pid > 0 ? ::read(ready[0], &status, 1) : -1;
    ::close(ready[0]);
    if (n != 1 || status != 'y') {
        this->~FileHolder();
        throw std::runtime_error("the holder could not open or lock " + path);
    }
}

FileHolder::~FileHolder()
{
    if (m_releaseFd >= 0)
        ::close(m_releaseFd);
    m_releaseFd = -1;
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

} // namespace quarntest
